// A row of the settings screen that leads somewhere: icon, title, subtitle and a chevron.
import type { ReactNode } from 'react';
import { ChevronRight } from 'react-feather';

export interface SettingsRowProps {
  icon: ReactNode;
  title: string;
  titleClassName?: string;
  subtitle: string;
  onClick: () => void;
}

export function SettingsRow({ icon, title, titleClassName, subtitle, onClick }: SettingsRowProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex w-full items-center gap-3 rounded-2xl border border-app-border bg-app-card p-4 text-left hover:bg-app-hover"
    >
      <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl" style={{ background: '#FFF0F0', color: '#FF6B6B' }}>
        {icon}
      </span>
      <span className="flex flex-1 flex-col">
        <span className={'text-lg font-semibold ' + (titleClassName ?? 'text-app-text')}>{title}</span>
        <span className="text-xs text-app-text-secondary">{subtitle}</span>
      </span>
      <ChevronRight size={20} className="text-app-text-muted" />
    </button>
  );
}
