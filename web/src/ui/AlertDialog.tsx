// The modal used for messages and choices: by the AlertHost for queued alerts and directly by
// screens that keep their own dialog state.
import type { ReactNode } from 'react';
import { AlertTriangle, CheckCircle, HelpCircle, Info, XCircle } from 'react-feather';

import type { AlertButton, AlertButtonStyle, AlertType } from './alerts';
import { ModalLayer } from './ModalLayer';

const TYPE_LOOK: Record<AlertType, { color: string; circle: string; Icon: typeof Info }> = {
  success: { color: '#4CAF50', circle: '#E8F5E9', Icon: CheckCircle },
  error: { color: '#F44336', circle: '#FFEBEE', Icon: XCircle },
  warning: { color: '#E85D4F', circle: '#FFEBEE', Icon: AlertTriangle },
  info: { color: '#FF6B6B', circle: '#FFF0F0', Icon: Info },
  confirmation: { color: '#9C27B0', circle: '#F3E5F5', Icon: HelpCircle },
};

const BUTTON_LOOK: Record<AlertButtonStyle, { border: string; background: string; color: string }> = {
  secondary: { border: '#E2E4E9', background: '#FFFFFF', color: '#0e1016' },
  primary: { border: 'var(--color-app-primary)', background: 'var(--color-app-primary)', color: '#FFFFFF' },
  danger: { border: '#F44336', background: '#F44336', color: '#FFFFFF' },
  success: { border: '#4CAF50', background: '#4CAF50', color: '#FFFFFF' },
};

export interface AlertDialogProps {
  type?: AlertType;
  icon?: ReactNode;
  title: string;
  message: string;
  buttons: AlertButton[];
  onClose: () => void;
}

export function AlertDialog({ type = 'info', icon, title, message, buttons, onClose }: AlertDialogProps) {
  const look = TYPE_LOOK[type] ?? TYPE_LOOK.info;
  return (
    <ModalLayer>
      <div
        data-testid="alert-backdrop"
        className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 px-5"
        onClick={onClose}
      >
        <div
          role="alertdialog"
          aria-modal="true"
          aria-label={title}
          className="flex w-full max-w-[360px] flex-col items-center rounded-3xl bg-white p-7 shadow-2xl"
          onClick={(e) => e.stopPropagation()}
        >
          <div
            className="mb-4 flex h-16 w-16 items-center justify-center rounded-full"
            style={{ background: look.circle, color: look.color }}
          >
            {icon ?? <look.Icon size={28} color={look.color} />}
          </div>
          <h2 className="mb-2 text-center text-[20px] font-bold" style={{ color: '#0e1016' }}>
            {title}
          </h2>
          <p className="mb-6 text-center text-[14px] leading-[1.625]" style={{ color: '#5f677a' }}>
            {message}
          </p>
          {buttons.length > 0 && (
            <div className="flex w-full gap-3">
              {buttons.map((b) => {
                const bl = BUTTON_LOOK[b.style ?? 'secondary'] ?? BUTTON_LOOK.secondary;
                return (
                  <button
                    key={b.label}
                    type="button"
                    className="min-h-[50px] flex-1 rounded-2xl px-5 text-[14px] font-semibold"
                    style={{ border: `1.5px solid ${bl.border}`, background: bl.background, color: bl.color }}
                    onClick={b.onClick}
                  >
                    {b.label}
                  </button>
                );
              })}
            </div>
          )}
        </div>
      </div>
    </ModalLayer>
  );
}
