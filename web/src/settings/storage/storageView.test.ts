import { describe, expect, it } from 'vitest';

import type { OrgCloudStatus, RecordingPolicy, SaveDestination } from '../../lib/storageRules';
import { NO_FLAGS, orgFlags, policyFlags, rowHighlighted, storageView, type StorageViewInput } from './storageView';

type Case = {
  name: string;
  /** Organisation view: the cloud status; individual view: the policy and the drive statuses. */
  org?: OrgCloudStatus;
  policy?: RecordingPolicy | null;
  drives?: { google?: boolean; onedrive?: boolean };
  preference: SaveDestination;
  admin?: boolean;
  extra?: Partial<StorageViewInput>;
  subtitle: string;
  /** "title: status" per row, in order. */
  rows: string[];
  highlighted: string[];
  note: string | null;
  folder?: boolean;
};

const NOTHING: OrgCloudStatus = { provider: 'onedrive', connected: false, s3_connected: false, requires_own_s3: true };

const cases: Case[] = [
  {
    name: 'individual, stored "s3" shows as this device',
    policy: null,
    preference: 's3',
    subtitle: 'Default : Local Device',
    rows: ['Google Drive: Not Connected', 'OneDrive: Not Connected', 'Local Device: Save to this device'],
    highlighted: ['Local Device'],
    note: null,
    folder: true,
  },
  {
    name: 'individual, Google Drive linked and preferred',
    policy: { must_use_cloud: false, mobile_provider: null },
    drives: { google: true },
    preference: 'drive',
    subtitle: 'Default : Google Drive',
    rows: ['Google Drive: Connected', 'OneDrive: Not Connected', 'Local Device: Save to this device'],
    highlighted: ['Google Drive'],
    note: null,
  },
  {
    name: 'individual, OneDrive linked but this device preferred: only the preference is highlighted',
    drives: { onedrive: true, google: true },
    preference: 'local',
    subtitle: 'Default : Local Device',
    rows: ['Google Drive: Connected', 'OneDrive: Connected', 'Local Device: Save to this device'],
    highlighted: ['Local Device'],
    note: null,
    folder: true,
  },
  {
    name: 'individual, OneDrive preferred and being linked',
    preference: 'onedrive',
    extra: { connecting: 'onedrive' },
    subtitle: 'Default : OneDrive',
    rows: ['Google Drive: Not Connected', 'OneDrive: Connecting…', 'Local Device: Save to this device'],
    highlighted: ['OneDrive'],
    note: null,
  },
  {
    name: 'individual, a policy that puts recordings in ZudavUruza hides the choices',
    policy: { managed_storage: true, mobile_provider: 's3' },
    drives: { google: true },
    preference: 'local',
    subtitle: 'Default : ZudavUruza',
    rows: ['ZudavUruza: Connected · Included with your plan'],
    highlighted: ['ZudavUruza'],
    note: null,
  },
  {
    name: 'organisation requiring its own S3 with nothing connected, member',
    org: NOTHING,
    preference: 'drive',
    subtitle: 'Not connected',
    rows: ['No storage connected: Your admin has not connected storage yet', 'Local Device: Save to this device'],
    highlighted: [],
    note: 'member',
  },
  {
    name: 'the same, administrator, this device chosen',
    org: NOTHING,
    admin: true,
    preference: 'local',
    subtitle: 'Not connected',
    rows: ['No storage connected: Connect storage from the web dashboard', 'Local Device: Save to this device'],
    highlighted: ['Local Device'],
    note: 'admin',
    folder: true,
  },
  {
    name: 'organisation in ZudavUruza (own S3 not required)',
    org: { provider: 'onedrive', connected: false, s3_connected: false, requires_own_s3: false },
    preference: 'local',
    subtitle: 'Connected: ZudavUruza',
    rows: ['ZudavUruza: Connected · Included with your plan'],
    highlighted: ['ZudavUruza'],
    note: 'platform',
  },
  {
    name: 'organisation with its own S3 connected',
    org: { provider: 's3', connected: false, s3_connected: true, requires_own_s3: true },
    admin: true,
    preference: 'local',
    subtitle: 'Connected: S3',
    rows: ['S3: Connected'],
    highlighted: ['S3'],
    note: 'admin',
  },
  {
    name: 'organisation with its Google Drive connected: shown, never highlighted',
    org: { provider: 'google_drive', connected: true, s3_connected: false, requires_own_s3: true },
    preference: 'drive',
    subtitle: 'Connected: Google Drive',
    rows: ['Google Drive: Connected'],
    highlighted: [],
    note: 'member',
  },
  {
    name: 'organisation with its OneDrive connected',
    org: { provider: 'onedrive', connected: true, s3_connected: false, requires_own_s3: true },
    preference: 'local',
    subtitle: 'Connected: OneDrive',
    rows: ['OneDrive: Connected'],
    highlighted: [],
    note: 'member',
  },
];

describe('storage section', () => {
  it.each(cases)('$name', (c) => {
    const flags = c.org
      ? { ...NO_FLAGS, ...orgFlags(c.org) }
      : { ...NO_FLAGS, ...policyFlags(c.policy), googleDrive: !!c.drives?.google, oneDrive: !!c.drives?.onedrive };
    const view = storageView({
      organization: !!c.org,
      admin: !!c.admin,
      flags,
      preference: c.preference,
      folderKnown: true,
      ...c.extra,
    });
    expect(view.title).toBe(c.org ? 'Organization Storage' : 'Storage Location');
    expect(view.subtitle).toBe(c.subtitle);
    expect(view.rows.map((r) => `${r.title}: ${r.status}`)).toEqual(c.rows);
    expect(view.rows.filter(rowHighlighted).map((r) => r.title)).toEqual(c.highlighted);
    expect(view.note).toBe(c.note);
    expect(view.showFolder).toBe(!!c.folder);
  });

  it('rows: drives can be unlinked and are busy only in the individual view; the organisation\'s rows cannot be pressed', () => {
    const individual = storageView({
      organization: false,
      admin: false,
      flags: { ...NO_FLAGS, googleDrive: true },
      preference: 'local',
      disconnecting: 'drive',
    });
    expect(individual.rows.map((r) => [r.key, r.showDisconnect, r.busy, r.disabled])).toEqual([
      ['drive', true, true, false],
      ['onedrive', false, false, false],
      ['local', false, false, false],
    ]);
    const org = storageView({
      organization: true,
      admin: true,
      flags: { ...NO_FLAGS, ...orgFlags({ provider: 'google_drive', connected: true, requires_own_s3: true }) },
      preference: 'drive',
      connecting: 'drive',
    });
    expect(org.rows.map((r) => [r.key, r.status, r.showDisconnect, r.busy, r.disabled])).toEqual([['drive', 'Connected', false, false, true]]);
  });

  it('no folder card without a known folder', () => {
    expect(storageView({ organization: false, admin: false, flags: NO_FLAGS, preference: 'local', folderKnown: false }).showFolder).toBe(false);
  });
});
