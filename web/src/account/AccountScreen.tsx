// The account: picture, name, e-mail, e-mail reminders and deletion. Every change goes to the
// server first, then into the session's user record.
import { useEffect, useState } from 'react';
import { ChevronRight, Edit2, Lock, Mail, Trash2 } from 'react-feather';
import { useNavigate } from 'react-router';

import { useAuthStore } from '../server/authStore';
import { describeError, errorMessage } from '../server/errors';
import { AlertDialog } from '../ui/AlertDialog';
import { ScreenHeader } from '../ui/ScreenHeader';
import {
  deleteAccount,
  getNotificationPreferences,
  pictureFileName,
  setNotificationPreferences,
  updateUserDetails,
  uploadProfilePicture,
} from './accountApi';
import { pickImageFile, readFileBytes } from './localFiles';

type DeleteStep = 'closed' | 'confirm' | 'final';

export function AccountScreen() {
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const token = useAuthStore((s) => s.token);
  const [name, setName] = useState(user?.name ?? '');
  const [savingName, setSavingName] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState('');
  const [emailNotifications, setEmailNotifications] = useState(false);
  const [preferenceLoaded, setPreferenceLoaded] = useState(false);
  const [pendingPreference, setPendingPreference] = useState<boolean | null>(null);
  const [deleteStep, setDeleteStep] = useState<DeleteStep>('closed');
  const [deleting, setDeleting] = useState(false);

  useEffect(() => {
    if (!token) return;
    let live = true;
    getNotificationPreferences()
      .then((prefs) => {
        if (!live) return;
        setEmailNotifications(!!prefs?.email_notifications);
        setPreferenceLoaded(true);
      })
      .catch((err) => console.warn('[account] failed to load notification preferences:', describeError(err)));
    return () => {
      live = false;
    };
  }, [token]);

  const saveName = async () => {
    const trimmed = name.trim();
    if (!trimmed || trimmed === user?.name) return;
    setSavingName(true);
    setError('');
    try {
      await updateUserDetails(trimmed);
      await useAuthStore.getState().updateUser({ name: trimmed });
    } catch (err) {
      setError(errorMessage(err, 'Could not update your name.'));
      setName(useAuthStore.getState().user?.name ?? '');
    } finally {
      setSavingName(false);
    }
  };

  const changePicture = async () => {
    let path: string | null;
    try {
      path = await pickImageFile();
    } catch (err) {
      setError(errorMessage(err, 'Could not upload your profile picture.'));
      return;
    }
    if (!path) return;
    setUploading(true);
    setError('');
    try {
      const bytes = await readFileBytes(path);
      const url = await uploadProfilePicture(bytes, pictureFileName(path));
      await useAuthStore.getState().updateUser({ profile_pic_url: url });
    } catch (err) {
      setError(errorMessage(err, 'Could not upload your profile picture.'));
    } finally {
      setUploading(false);
    }
  };

  const confirmPreference = async () => {
    const wanted = pendingPreference;
    setPendingPreference(null);
    if (wanted === null) return;
    try {
      const answer = await setNotificationPreferences(wanted);
      setEmailNotifications(!!answer?.email_notifications);
    } catch (err) {
      setError(errorMessage(err, 'Could not update your notification preference.'));
    }
  };

  const confirmDelete = async () => {
    if (!useAuthStore.getState().token || deleting) return;
    setDeleting(true);
    try {
      await deleteAccount();
    } catch (err) {
      setDeleting(false);
      setDeleteStep('closed');
      setError(errorMessage(err, 'Could not delete account. Please try again.'));
      return;
    }
    try {
      await useAuthStore.getState().logout();
    } finally {
      navigate('/login', { replace: true });
    }
  };

  const initial = (user?.email || user?.name || 'U').charAt(0).toUpperCase();

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="Account" />
      <div className="flex flex-1 items-center justify-center p-6">
        <div className="flex w-full max-w-[36rem] flex-col items-center gap-4">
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
              onClick={() => void changePicture()}
              className="absolute bottom-0 right-0 flex h-9 w-9 items-center justify-center rounded-full bg-white shadow disabled:opacity-50"
            >
              <Edit2 size={16} color="#4B5563" />
            </button>
          </div>
          <h2 className="text-2xl font-semibold text-app-text">{user?.name || 'Account'}</h2>
          {error && (
            <p role="alert" className="text-center text-sm text-app-primary-dark">
              {error}
            </p>
          )}

          <label className="flex w-full flex-col gap-1 text-sm font-medium text-app-text-secondary">
            Name
            <span className="flex items-center gap-2 rounded-xl border border-app-border bg-app-card px-4 py-3">
              <input
                aria-label="Name"
                value={name}
                onChange={(e) => setName(e.target.value)}
                onBlur={() => void saveName()}
                className="flex-1 bg-transparent text-base text-app-text outline-none"
              />
              {savingName ? <span className="text-xs text-app-text-muted">Saving…</span> : <Edit2 size={16} color="#4B5563" />}
            </span>
          </label>

          <div className="flex w-full flex-col gap-1 text-sm font-medium text-app-text-secondary">
            Email Address
            <span className="flex items-center gap-2 rounded-xl border border-app-border bg-app-bg px-4 py-3">
              <span data-testid="account-email" className="flex-1 text-base text-app-text-secondary">
                {user?.email}
              </span>
              <Lock size={20} color="#9CA3AF" />
            </span>
          </div>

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
              aria-checked={emailNotifications}
              disabled={!preferenceLoaded}
              onClick={() => setPendingPreference(!emailNotifications)}
              className={
                'relative h-6 w-11 rounded-full transition-colors disabled:opacity-50 ' +
                (emailNotifications ? 'bg-app-primary' : 'bg-app-border')
              }
            >
              <span
                className={'absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all ' + (emailNotifications ? 'right-0.5' : 'left-0.5')}
              />
            </button>
          </div>

          <button
            type="button"
            onClick={() => setDeleteStep('confirm')}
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
        </div>
      </div>

      {pendingPreference !== null && (
        <AlertDialog
          type="confirmation"
          title={pendingPreference ? 'Enable Email Notifications?' : 'Disable Email Notifications?'}
          message={
            pendingPreference
              ? 'You will start receiving Action Item reminders by email.'
              : 'You will stop receiving Action Item reminders by email.'
          }
          onClose={() => setPendingPreference(null)}
          buttons={[
            { label: 'Cancel', style: 'secondary', onClick: () => setPendingPreference(null) },
            pendingPreference
              ? { label: 'Enable', style: 'success', onClick: () => void confirmPreference() }
              : { label: 'Disable', style: 'danger', onClick: () => void confirmPreference() },
          ]}
        />
      )}

      {deleteStep !== 'closed' && (
        <AlertDialog
          type="warning"
          title="Delete Account?"
          message="Are you sure you want to delete your account? Your account will be permanently deleted. To restore your account, please contact support."
          onClose={() => setDeleteStep('closed')}
          buttons={[
            { label: 'Cancel', style: 'secondary', onClick: () => setDeleteStep('closed') },
            deleteStep === 'confirm'
              ? { label: 'Delete', style: 'danger', onClick: () => setDeleteStep('final') }
              : { label: deleting ? 'Deleting…' : 'Yes, Delete', style: 'danger', onClick: () => void confirmDelete() },
          ]}
        />
      )}
    </div>
  );
}
