// The scrolling area of the help screens with their one card.
import type { ReactNode } from 'react';

export function HelpCard({ children }: { children: ReactNode }) {
  return (
    <div className="flex-1 overflow-y-auto p-6">
      <div className="mx-auto w-full max-w-[42rem] rounded-2xl bg-app-card px-6 py-2 shadow-sm">{children}</div>
    </div>
  );
}
