// The profile's fields on the account screen: the picture with its change button, the editable
// name and the e-mail address, which cannot be changed here.
import { Edit2, Lock } from 'react-feather';

import type { UserRecord } from '../server/types';

export function ProfilePicture({ user, uploading, onChange }: { user: UserRecord | null; uploading: boolean; onChange: () => void }) {
  const initial = (user?.email || user?.name || 'U').charAt(0).toUpperCase();
  return (
    <div className="relative">
      <div className="flex h-28 w-28 items-center justify-center overflow-hidden rounded-full border-[1.5px] border-app-border bg-white">
        {user?.profile_pic_url ? (
          <img src={user.profile_pic_url} alt="" className="h-full w-full object-cover" />
        ) : (
          <span className="text-4xl font-bold" style={{ color: '#3064C5' }}>
            {initial}
          </span>
        )}
      </div>
      <button
        type="button"
        title="Change profile picture"
        aria-label="Change profile picture"
        disabled={uploading}
        onClick={onChange}
        className="absolute bottom-0 right-0 flex h-9 w-9 items-center justify-center rounded-full bg-white shadow disabled:opacity-50"
      >
        <Edit2 size={16} color="#4B5563" />
      </button>
    </div>
  );
}

interface NameFieldProps {
  name: string;
  saving: boolean;
  onChange: (name: string) => void;
  onBlur: () => void;
}

export function NameField({ name, saving, onChange, onBlur }: NameFieldProps) {
  return (
    <label className="flex w-full flex-col gap-1 text-sm font-medium text-app-text-secondary">
      Name
      <span className="flex items-center gap-2 rounded-xl border border-app-border bg-app-card px-4 py-3">
        <input
          aria-label="Name"
          value={name}
          onChange={(e) => onChange(e.target.value)}
          onBlur={onBlur}
          className="flex-1 bg-transparent text-base text-app-text outline-none"
        />
        {saving ? <span className="text-xs text-app-text-muted">Saving…</span> : <Edit2 size={16} color="#4B5563" />}
      </span>
    </label>
  );
}

export function EmailField({ email }: { email: string | undefined }) {
  return (
    <div className="flex w-full flex-col gap-1 text-sm font-medium text-app-text-secondary">
      Email Address
      <span className="flex items-center gap-2 rounded-xl border border-app-border bg-app-bg px-4 py-3">
        <span data-testid="account-email" className="flex-1 text-base text-app-text-secondary">
          {email}
        </span>
        <Lock size={20} color="#9CA3AF" />
      </span>
    </div>
  );
}
