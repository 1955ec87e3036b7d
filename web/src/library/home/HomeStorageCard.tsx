// Home's storage card: what the user's recordings are saved to, and the way to the storage settings.
import { useCallback, useEffect, useState } from 'react';
import { Cloud } from 'react-feather';
import { useNavigate } from 'react-router';

import { useAuthStore } from '../../server/authStore';
import { getGoogleDriveStatus, getOneDriveStatus, getOrganizationCloudStatus } from '../../server/driveLinks';
import { describeError } from '../../server/errors';
import { isOrganizationAdmin, isOrganizationMember } from '../../server/roles';
import { getRecordingPolicy, policyForcesProvider } from '../../server/storagePreference';
import { storageCardView, type StorageFacts } from './storageCard';

const NOTHING: Omit<StorageFacts, 'organisation' | 'admin'> = {
  platformForced: false,
  platformIncluded: false,
  oneDrive: false,
  googleDrive: false,
  objectStorage: false,
};

export function HomeStorageCard() {
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const token = useAuthStore((s) => s.token);
  const organisation = isOrganizationMember(user, token);
  const admin = isOrganizationAdmin(user, token);
  const [facts, setFacts] = useState(NOTHING);

  const load = useCallback(async () => {
    try {
      if (organisation) {
        const s = await getOrganizationCloudStatus();
        setFacts((f) => ({
          ...f,
          oneDrive: s?.provider === 'onedrive' && s.connected === true,
          googleDrive: s?.provider === 'google_drive' && s.connected === true,
          objectStorage: s?.s3_connected === true,
          platformIncluded: s?.requires_own_s3 !== true,
        }));
        return;
      }
      let platformForced = false;
      try {
        const policy = await getRecordingPolicy();
        platformForced = policyForcesProvider(policy) && policy?.mobile_provider === 's3';
      } catch (err) {
        console.warn('[home] Could not load the recording policy:', describeError(err));
      }
      const [one, google] = await Promise.all([getOneDriveStatus(), getGoogleDriveStatus()]);
      setFacts((f) => ({ ...f, platformForced, oneDrive: one?.connected === true, googleDrive: google?.connected === true }));
    } catch (err) {
      console.warn('[home] cloud storage status failed (non-fatal):', describeError(err));
    }
  }, [organisation]);

  useEffect(() => {
    void load();
    const onFocus = () => void load();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [load]);

  const view = storageCardView({ ...facts, organisation, admin });
  const disabled = view.chip === null;
  return (
    <button
      type="button"
      data-testid="home-storage-card"
      disabled={disabled}
      className="flex w-full items-center gap-3 rounded-xl border border-app-border bg-app-card p-4 text-left enabled:hover:bg-app-hover"
      onClick={() => navigate('/settings?openStorageDropdown=true')}
    >
      <Cloud size={22} className="shrink-0 text-app-primary" />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="font-semibold text-app-text">{view.title}</span>
        <span className="text-sm text-app-text-secondary">{view.subtitle}</span>
      </span>
      {view.chip && (
        <span
          data-testid="storage-chip"
          className="rounded-full border px-3 py-1 text-sm font-medium"
          style={
            view.chip.highlighted
              ? { borderColor: '#FFC7C7', color: 'var(--color-app-primary)' }
              : { borderColor: 'var(--color-app-border)', background: 'var(--color-app-bg)', color: 'var(--color-app-text-secondary)' }
          }
        >
          {view.chip.label}
        </span>
      )}
    </button>
  );
}
