// The full-text view of a card: a modal over a 50 % black backdrop, centred, at most 85 % of the
// window high and 576 px wide; a click on the backdrop closes it.
import type { ReactNode } from 'react';
import { X } from 'react-feather';
import { ModalLayer } from '../../ui/ModalLayer';

export function Sheet({ title, actions, onClose, children }: { title: string; actions?: ReactNode; onClose: () => void; children: ReactNode }) {
  return (
    <ModalLayer>
      <div className="fixed inset-0 z-40 flex items-end justify-center bg-black/50 sm:items-center" onClick={onClose}>
        <div
          role="dialog"
          aria-modal="true"
          aria-label={title}
          className="flex max-h-[85vh] w-full max-w-[576px] flex-col rounded-t-2xl bg-white sm:rounded-2xl"
          onClick={(e) => e.stopPropagation()}
        >
          <header className="flex items-center gap-2 border-b border-[#E5E7EB] p-4">
            <button type="button" aria-label="Close" onClick={onClose}>
              <X size={20} />
            </button>
            <h2 className="flex-1 text-[17px] font-semibold text-[#111827]">{title}</h2>
            {actions}
          </header>
          <div className="overflow-y-auto p-4">{children}</div>
        </div>
      </div>
    </ModalLayer>
  );
}
