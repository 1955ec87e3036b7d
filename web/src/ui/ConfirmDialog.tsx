// A compact yes/no modal. A click beside the card does nothing: the user must choose.
import { ModalLayer } from './ModalLayer';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel?: string;
  onCancel: () => void;
  onConfirm: () => void;
  danger?: boolean;
}

export function ConfirmDialog({ title, message, confirmLabel = 'Confirm', onCancel, onConfirm, danger = true }: ConfirmDialogProps) {
  return (
    <ModalLayer>
      <div data-testid="confirm-backdrop" className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
        <div
          role="dialog"
          aria-modal="true"
          aria-label={title}
          className="flex w-[384px] flex-col gap-4 rounded-lg border border-app-border bg-app-card p-5 shadow-2xl"
        >
          <h2 className="text-[16px] font-semibold text-app-text">{title}</h2>
          <p className="whitespace-pre-line text-[14px] text-app-text-secondary">{message}</p>
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md px-4 py-2 text-app-text-secondary hover:bg-app-hover" onClick={onCancel}>
              Cancel
            </button>
            <button
              type="button"
              className={
                'rounded-md px-4 py-2 font-medium text-white ' +
                (danger ? 'bg-app-primary hover:bg-app-primary-dark' : 'bg-app-text-secondary hover:bg-app-text')
              }
              onClick={onConfirm}
            >
              {confirmLabel}
            </button>
          </div>
        </div>
      </div>
    </ModalLayer>
  );
}
