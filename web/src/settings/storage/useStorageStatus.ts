// The statuses behind the storage section, read from the server: the organisation's cloud status
// in the organisation view; the recording policy and both drive links in the individual view.
// Read on entry and whenever the view changes; a failure leaves the flags as they were.
import { useCallback, useEffect, useRef, useState } from 'react';

import { getGoogleDriveStatus, getOneDriveStatus, getOrganizationCloudStatus } from '../../server/driveLinks';
import { describeError } from '../../server/errors';
import { userRecordingsFolder } from '../../server/localRecordingStorage';
import { getRecordingPolicy } from '../../server/storagePreference';
import { NO_FLAGS, orgFlags, policyFlags, type StorageFlags } from './storageView';

export function useStorageStatus(organization: boolean): { flags: StorageFlags; refresh: () => Promise<void> } {
  const [flags, setFlags] = useState(NO_FLAGS);
  // Answers to an older read (the view changed, or the screen went) are dropped.
  const generation = useRef(0);
  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  const refresh = useCallback(async () => {
    const mine = ++generation.current;
    const merge = (f: Partial<StorageFlags>) => {
      if (generation.current === mine) setFlags((prev) => ({ ...prev, ...f }));
    };
    try {
      if (organization) {
        merge(orgFlags(await getOrganizationCloudStatus()));
        return;
      }
      try {
        merge(policyFlags(await getRecordingPolicy()));
      } catch (err) {
        console.warn('[settings] recording policy unavailable, going on without it:', describeError(err));
      }
      const [oneDrive, google] = await Promise.all([getOneDriveStatus(), getGoogleDriveStatus()]);
      merge({ oneDrive: oneDrive?.connected === true, googleDrive: google?.connected === true });
    } catch (err) {
      console.warn('[settings] storage status failed (non-fatal):', describeError(err));
    }
  }, [organization]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  return { flags, refresh };
}

/** The user's recordings folder on this device, or null (no user, or it could not be resolved). */
export function useRecordingsFolder(userId: unknown): string | null {
  const id = userId === undefined || userId === null || userId === '' ? null : String(userId);
  const [folder, setFolder] = useState<{ id: string; path: string } | null>(null);
  useEffect(() => {
    if (id === null) return;
    let live = true;
    userRecordingsFolder(id).then(
        (path) => {
          if (live) setFolder({ id, path });
        },
        (err) => {
          if (live) console.warn('[settings] could not resolve local recordings folder:', describeError(err));
        },
      );
    return () => {
      live = false;
    };
  }, [id]);
  return folder && folder.id === id ? folder.path : null;
}
