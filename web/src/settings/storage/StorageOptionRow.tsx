// One storage choice: its mark, title and status, and on the right a spinner, a check mark when
// highlighted, and the mark that unlinks it.
import type { ReactNode } from 'react';
import { CheckCircle, XCircle } from 'react-feather';

import { Spinner } from '../../ui/Spinner';

export interface StorageOptionRowProps {
  iconBg: string;
  icon: ReactNode;
  title: string;
  status: string;
  connected: boolean;
  active?: boolean;
  busy?: boolean;
  disabled?: boolean;
  onClick?: () => void;
  onDisconnect?: () => void;
  showDisconnect?: boolean;
}

export function StorageOptionRow(props: StorageOptionRowProps) {
  const { iconBg, icon, title, status, connected, active, busy, disabled, onClick, onDisconnect, showDisconnect } = props;
  const highlighted = active ?? connected;
  return (
    <div
      data-testid="storage-row"
      data-highlighted={highlighted}
      className="flex w-full items-center rounded-xl"
      style={highlighted ? { background: '#F0FAF0' } : undefined}
    >
      <button
        type="button"
        disabled={disabled && !showDisconnect}
        aria-busy={busy || undefined}
        onClick={onClick}
        className="flex flex-1 items-center gap-3 px-3 py-3 text-left disabled:opacity-90"
      >
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg" style={{ background: iconBg }}>
          {icon}
        </span>
        <span className="flex flex-1 flex-col">
          <span className="text-sm font-semibold text-app-text">{title}</span>
          <span className={'text-xs ' + (connected ? '' : 'text-app-text-secondary')} style={connected ? { color: '#4CAF50' } : undefined}>
            {status}
          </span>
        </span>
      </button>
      <span className="flex items-center gap-2 pr-3">
        {busy ? (
          <Spinner size={18} className="text-app-text-secondary" />
        ) : (
          <>
            {highlighted && <CheckCircle size={20} color="#4CAF50" aria-label="Selected" />}
            {showDisconnect && (
              <button
                type="button"
                title={`Disconnect ${title}`}
                aria-label={`Disconnect ${title}`}
                onClick={onDisconnect}
                className="flex items-center text-app-text-secondary hover:text-app-primary-dark"
              >
                <XCircle size={18} />
              </button>
            )}
          </>
        )}
      </span>
    </div>
  );
}
