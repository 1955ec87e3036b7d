// The account: picture, name, e-mail, e-mail reminders and deletion. Every change goes to the
// server first, then into the session's user record.
import { useState } from 'react';

import { useAuthStore } from '../server/authStore';
import { ScreenHeader } from '../ui/ScreenHeader';
import { DeleteAccountDialog, PreferenceDialog } from './AccountDialogs';
import { EmailField, NameField, ProfilePicture } from './AccountFields';
import { DeleteAccountRow, EmailNotificationsRow } from './AccountOptions';
import { useAccountProfile } from './useAccountProfile';
import { useDeleteAccount } from './useDeleteAccount';
import { useEmailNotifications } from './useEmailNotifications';

export function AccountScreen() {
  const user = useAuthStore((s) => s.user);
  const [error, setError] = useState('');
  const profile = useAccountProfile(setError);
  const notifications = useEmailNotifications(setError);
  const deletion = useDeleteAccount(setError);
  const { pendingPreference, setPendingPreference } = notifications;
  const { deleteStep, setDeleteStep } = deletion;

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="Account" />
      <div className="flex flex-1 items-center justify-center p-6">
        <div className="flex w-full max-w-[36rem] flex-col items-center gap-4">
          <ProfilePicture user={user} uploading={profile.uploading} onChange={() => void profile.changePicture()} />
          <h2 className="text-2xl font-semibold text-app-text">{user?.name || 'Account'}</h2>
          {error && (
            <p role="alert" className="text-center text-sm text-app-primary-dark">
              {error}
            </p>
          )}
          <NameField name={profile.name} saving={profile.savingName} onChange={profile.setName} onBlur={() => void profile.saveName()} />
          <EmailField email={user?.email} />
          <EmailNotificationsRow
            enabled={notifications.emailNotifications}
            loaded={notifications.preferenceLoaded}
            onToggle={() => setPendingPreference(!notifications.emailNotifications)}
          />
          <DeleteAccountRow onClick={() => setDeleteStep('confirm')} />
        </div>
      </div>

      {pendingPreference !== null && (
        <PreferenceDialog
          enable={pendingPreference}
          onCancel={() => setPendingPreference(null)}
          onConfirm={() => void notifications.confirmPreference()}
        />
      )}

      {deleteStep !== 'closed' && (
        <DeleteAccountDialog step={deleteStep} deleting={deletion.deleting} onStep={setDeleteStep} onConfirm={() => void deletion.confirmDelete()} />
      )}
    </div>
  );
}
