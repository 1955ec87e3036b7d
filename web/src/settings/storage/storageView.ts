// What the storage section shows, as a pure function of the view (organisation or individual),
// the statuses read from the server, the stored preference and the user's role: the title and
// subtitle, the rows with their statuses and highlights, and the organisation's note.
import {
  normalizeStoragePreference,
  usesPlatformStorage,
  type OrgCloudStatus,
  type RecordingPolicy,
  type SaveDestination,
} from '../../lib/storageRules';

export type Drive = 'drive' | 'onedrive';

export interface StorageFlags {
  googleDrive: boolean;
  oneDrive: boolean;
  /** Organisation view: the organisation's own S3 storage is connected. */
  s3: boolean;
  /** Organisation view: the organisation stores in ZudavUruza. */
  platformStorage: boolean;
  ownS3Required: boolean;
  /** Individual view: the recording policy puts the user's recordings in ZudavUruza. */
  platformDefault: boolean;
}

export const NO_FLAGS: StorageFlags = {
  googleDrive: false,
  oneDrive: false,
  s3: false,
  platformStorage: false,
  ownS3Required: false,
  platformDefault: false,
};

/** The flags the organisation's cloud status sets (all but the individual view's default). */
export function orgFlags(status: OrgCloudStatus | null | undefined): Omit<StorageFlags, 'platformDefault'> {
  const s = status ?? {};
  return {
    googleDrive: s.provider === 'google_drive' && s.connected === true,
    oneDrive: s.provider === 'onedrive' && s.connected === true,
    s3: s.s3_connected === true,
    platformStorage: !s.requires_own_s3,
    ownS3Required: s.requires_own_s3 === true,
  };
}

export function policyFlags(policy: RecordingPolicy | null | undefined): Pick<StorageFlags, 'platformDefault'> {
  return { platformDefault: usesPlatformStorage(policy) };
}

export type RowKey = 'drive' | 'onedrive' | 'platform' | 's3' | 'none' | 'local';

export interface StorageRow {
  key: RowKey;
  title: string;
  status: string;
  connected: boolean;
  /** Whether the row is highlighted; when absent, a connected row is. */
  active?: boolean;
  busy: boolean;
  disabled: boolean;
  showDisconnect: boolean;
}

export type NoteKind = 'platform' | 'admin' | 'member';

export interface StorageView {
  title: string;
  subtitle: string;
  rows: StorageRow[];
  /** The folder card under "Local Device". */
  showFolder: boolean;
  /** Organisation view only: which text the info button's note holds. */
  note: NoteKind | null;
}

export interface StorageViewInput {
  organization: boolean;
  /** From the user record alone (the token's claims do not count here). */
  admin: boolean;
  flags: StorageFlags;
  preference: SaveDestination;
  connecting?: Drive | null;
  disconnecting?: Drive | null;
  folderKnown?: boolean;
}

export const PLATFORM_STATUS = 'Connected · Included with your plan';

export function rowHighlighted(row: Pick<StorageRow, 'active' | 'connected'>): boolean {
  return row.active ?? row.connected;
}

export function storageView(input: StorageViewInput): StorageView {
  const { organization: org, admin, flags: f, connecting = null, disconnecting = null } = input;
  const shown = normalizeStoragePreference(input.preference);
  const individual = !org;
  const nothingConnected = org && !f.platformStorage && !f.googleDrive && !f.oneDrive && !f.s3;
  const pd = f.platformDefault;

  const driveRow = (key: Drive, title: string, connected: boolean): StorageRow => ({
    key,
    title,
    status: individual && connecting === key ? 'Connecting…' : connected ? 'Connected' : 'Not Connected',
    connected,
    active: individual ? shown === key : false,
    busy: individual && (connecting === key || disconnecting === key),
    disabled: org,
    showDisconnect: individual && connected,
  });

  const rows: StorageRow[] = [];
  if ((individual || f.googleDrive) && !pd) rows.push(driveRow('drive', 'Google Drive', f.googleDrive));
  if ((individual || f.oneDrive) && !pd) rows.push(driveRow('onedrive', 'OneDrive', f.oneDrive));
  const fixed = (key: RowKey, title: string, status: string): StorageRow => ({
    key,
    title,
    status,
    connected: true,
    busy: false,
    disabled: true,
    showDisconnect: false,
  });
  if ((org && f.platformStorage) || pd) rows.push(fixed('platform', 'ZudavUruza', PLATFORM_STATUS));
  if (org && !f.platformStorage && f.ownS3Required && f.s3) rows.push(fixed('s3', 'S3', 'Connected'));
  if (nothingConnected) {
    rows.push({
      key: 'none',
      title: 'No storage connected',
      status: admin ? 'Connect storage from the web dashboard' : 'Your admin has not connected storage yet',
      connected: false,
      busy: false,
      disabled: true,
      showDisconnect: false,
    });
  }
  const localShown = (individual || nothingConnected) && !pd;
  if (localShown) {
    rows.push({
      key: 'local',
      title: 'Local Device',
      status: 'Save to this device',
      connected: false,
      active: shown === 'local',
      busy: false,
      disabled: false,
      showDisconnect: false,
    });
  }

  return {
    title: org ? 'Organization Storage' : 'Storage Location',
    subtitle: subtitle(org, f, shown),
    rows,
    showFolder: localShown && shown === 'local' && input.folderKnown === true,
    note: org ? (f.platformStorage ? 'platform' : admin ? 'admin' : 'member') : null,
  };
}

function subtitle(org: boolean, f: StorageFlags, shown: SaveDestination): string {
  if (org) {
    if (f.platformStorage) return 'Connected: ZudavUruza';
    if (f.googleDrive) return 'Connected: Google Drive';
    if (f.oneDrive) return 'Connected: OneDrive';
    if (f.s3) return 'Connected: S3';
    return 'Not connected';
  }
  if (f.platformDefault) return 'Default : ZudavUruza';
  if (shown === 'local') return 'Default : Local Device';
  if (shown === 'drive') return 'Default : Google Drive';
  return 'Default : OneDrive';
}
