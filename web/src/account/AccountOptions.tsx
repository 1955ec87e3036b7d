// The account screen's two option rows: the e-mail reminders switch and the way to delete the
// account.
import { ChevronRight, Mail, Trash2 } from 'react-feather';

interface EmailNotificationsRowProps {
  enabled: boolean;
  loaded: boolean;
  onToggle: () => void;
}

export function EmailNotificationsRow({ enabled, loaded, onToggle }: EmailNotificationsRowProps) {
  return (
    <div className="flex w-full items-center gap-3 rounded-xl border border-app-border bg-app-card p-4">
      <span className="flex h-10 w-10 items-center justify-center rounded-lg text-app-primary" style={{ background: '#DEE7F7' }}>
        <Mail size={20} />
      </span>
      <span className="flex flex-1 flex-col">
        <span className="font-semibold text-app-text">Email Notifications</span>
        <span className="text-sm text-app-text-secondary">Receive Action Item reminders by email</span>
      </span>
      <button
        type="button"
        role="switch"
        aria-label="Email Notifications"
        aria-checked={enabled}
        disabled={!loaded}
        onClick={onToggle}
        className={'relative h-6 w-11 rounded-full transition-colors disabled:opacity-50 ' + (enabled ? 'bg-app-primary' : 'bg-app-border')}
      >
        <span className={'absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all ' + (enabled ? 'right-0.5' : 'left-0.5')} />
      </button>
    </div>
  );
}

export function DeleteAccountRow({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex w-full items-center gap-3 rounded-xl border border-app-border bg-app-card p-4 text-left"
    >
      <span className="flex h-10 w-10 items-center justify-center rounded-lg" style={{ background: '#FDE8E8' }}>
        <Trash2 size={20} className="text-app-primary-dark" />
      </span>
      <span className="flex flex-1 flex-col">
        <span className="font-semibold text-app-primary-dark">Delete Account</span>
        <span className="text-sm text-app-text-secondary">Permanently remove your account and data</span>
      </span>
      <ChevronRight size={20} className="text-app-text-muted" />
    </button>
  );
}
