// Where the save dialog saves: the starting destination, the policy and drive links read at
// opening (answers after the dialog closed are dropped), and linking a drive from the dialog.
import { useCallback, useEffect, useRef, useState } from 'react';

import { isOrganizationMember } from '../../server/roles';
import {
  getGoogleDriveAuthorizeUrl,
  getGoogleDriveStatus,
  getOneDriveAuthorizeUrl,
  getOneDriveStatus,
} from '../../server/driveLinks';
import {
  getRecordingPolicy,
  initialSaveDestination,
  normalizeStoragePreference,
  policyForcesProvider,
  useStoragePreferenceStore,
  usesManagedStorage,
  type RecordingPolicy,
  type SaveDestination,
} from '../../server/storagePreference';
import type { UserRecord } from '../../server/types';
import { isSecureServerUrl } from '../../server/urls';
import { getCurrentWindow, opener, type UnlistenFn } from '../../shell';

export type DriveChoice = 'onedrive' | 'drive';

export const DRIVE_LABEL: Record<DriveChoice, string> = { onedrive: 'OneDrive', drive: 'Google Drive' };

interface Links {
  onedrive: boolean;
  drive: boolean;
}

async function readLinks(): Promise<Links> {
  const [o, g] = await Promise.all([getOneDriveStatus(), getGoogleDriveStatus()]);
  return { onedrive: o?.connected === true, drive: g?.connected === true };
}

/**
 * Authorisation pages open in the browser only from a secure address (https; development builds
 * also take their loopback stand-in); the address is never logged, as it may carry a grant.
 */
async function openAuthorization(provider: DriveChoice): Promise<void> {
  const answer = await (provider === 'drive' ? getGoogleDriveAuthorizeUrl() : getOneDriveAuthorizeUrl());
  const url = answer?.authorization_url;
  if (typeof url !== 'string' || !isSecureServerUrl(url)) throw new Error('the server did not give a secure authorisation address');
  await opener.openUrl(url);
}

export interface SaveDestinationState {
  member: boolean;
  policy: RecordingPolicy | null;
  links: Links;
  destination: SaveDestination | string;
  setDestination(d: SaveDestination | string): void;
  /** The drive whose link is being made (its button is disabled meanwhile). */
  linking: DriveChoice | null;
  /** Starts linking; resolves false (after logging) when the link could not be started. */
  startLink(provider: DriveChoice): Promise<boolean>;
}

export function useSaveDestination(user: UserRecord | null, token: string | null): SaveDestinationState {
  const member = isOrganizationMember(user, token);
  const [destination, setDestination] = useState<SaveDestination | string>(() =>
    initialSaveDestination(user, normalizeStoragePreference(useStoragePreferenceStore.getState().preference)),
  );
  const [policy, setPolicy] = useState<RecordingPolicy | null>(null);
  const [links, setLinks] = useState<Links>({ onedrive: false, drive: false });
  const [linking, setLinking] = useState<DriveChoice | null>(null);
  const open = useRef(true);
  const focusOff = useRef<UnlistenFn | null>(null);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
      focusOff.current?.();
      focusOff.current = null;
    };
  }, []);

  useEffect(() => {
    let live = true;
    if (member) {
      getRecordingPolicy()
        .then((p) => {
          if (!live) return;
          setPolicy(p);
          if (policyForcesProvider(p)) setDestination(p!.mobile_provider as string);
        })
        .catch((err) => console.warn('[save] enterprise policy check failed:', err));
    } else {
      readLinks()
        .then((l) => live && setLinks(l))
        .catch((err) => console.warn('[save] storage connection check failed:', err));
      getRecordingPolicy()
        .then((p) => {
          if (!live) return;
          setPolicy(p);
          const provider = typeof p?.mobile_provider === 'string' ? p.mobile_provider : '';
          if (usesManagedStorage(p) && provider) setDestination(provider);
          else setDestination((d) => (d === 's3' ? 'local' : d));
        })
        .catch((err) => console.warn('[save] recording policy check failed:', err));
    }
    return () => {
      live = false;
    };
  }, [member]);

  const startLink = useCallback(async (provider: DriveChoice) => {
    setLinking(provider);
    try {
      await openAuthorization(provider);
    } catch (err) {
      console.error(`[save] failed to start ${provider} connect:`, err);
      if (open.current) setLinking(null);
      return false;
    }
    if (!open.current) return true;
    focusOff.current?.();
    focusOff.current = null;
    const off = await getCurrentWindow().onFocusChanged((focused) => {
      if (!focused) return;
      readLinks()
        .then((l) => {
          if (!open.current) return;
          setLinks(l);
          if (!l[provider]) return;
          setDestination(provider);
          setLinking(null);
          focusOff.current?.();
          focusOff.current = null;
        })
        .catch((err) => console.warn('[save] storage connection re-check failed:', err));
    });
    if (open.current) focusOff.current = off;
    else off();
    return true;
  }, []);

  return { member, policy, links, destination, setDestination, linking, startLink };
}
