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

/** While a link is being made, how often its status is read besides on every focus gain. */
export const LINK_RECHECK_MS = 3_000;
/** How long a drive's choice waits for its link before it is usable again. */
export const LINK_WAIT_MS = 120_000;

/**
 * One attempt at linking a drive. The link is read again on every focus gain of the window and,
 * since focus may never come back to it (the browser on another screen, a window manager that
 * keeps it elsewhere), every few seconds too; once `LINK_WAIT_MS` has passed the reads on the timer
 * stop and the choice is released, so an abandoned link no longer disables it. Focus gains are
 * still followed until the link is seen, the attempt is replaced or the dialog closes.
 */
class LinkAttempt {
  ended = false;
  private polling = true;
  private recheck: ReturnType<typeof setTimeout> | undefined;
  private readonly bound: ReturnType<typeof setTimeout>;
  private off: UnlistenFn | null = null;

  constructor(
    private readonly check: () => Promise<void>,
    release: () => void,
  ) {
    this.schedule();
    this.bound = setTimeout(() => {
      this.stopPolling();
      release();
    }, LINK_WAIT_MS);
  }

  /** The next read comes a while after the last one settled, so slow answers never pile up. */
  private schedule(): void {
    this.recheck = setTimeout(() => {
      void this.check().finally(() => {
        if (this.polling) this.schedule();
      });
    }, LINK_RECHECK_MS);
  }

  private stopPolling(): void {
    this.polling = false;
    clearTimeout(this.recheck);
    clearTimeout(this.bound);
  }

  /** Keeps the focus listener's stop; an attempt that already ended stops it at once. */
  listen(off: UnlistenFn): void {
    if (this.ended) off();
    else this.off = off;
  }

  end(): void {
    this.ended = true;
    this.stopPolling();
    this.off?.();
    this.off = null;
  }
}

export interface SaveDestinationState {
  member: boolean;
  policy: RecordingPolicy | null;
  links: Links;
  destination: SaveDestination | string;
  setDestination(d: SaveDestination | string): void;
  /** The drive whose link is being made (its button is disabled meanwhile, for a bounded time). */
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
  const attempt = useRef<LinkAttempt | null>(null);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
      attempt.current?.end();
      attempt.current = null;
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
    attempt.current?.end();
    const check = () =>
      readLinks()
        .then((l) => {
          if (!open.current || current.ended) return;
          setLinks(l);
          if (!l[provider]) return;
          setDestination(provider);
          setLinking(null);
          current.end();
        })
        .catch((err) => console.warn('[save] storage connection re-check failed:', err));
    const current = new LinkAttempt(check, () => setLinking((p) => (p === provider ? null : p)));
    attempt.current = current;
    const off = await getCurrentWindow().onFocusChanged((focused) => {
      if (focused) void check();
    });
    current.listen(off);
    return true;
  }, []);

  return { member, policy, links, destination, setDestination, linking, startLink };
}
