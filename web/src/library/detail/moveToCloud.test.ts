import { describe, expect, it } from 'vitest';

import { cloudMoveTargets, noStorageMessage } from './moveToCloud';

describe('cloud move targets', () => {
  it.each([
    ['no policy, both linked', null, true, true, ['onedrive:OneDrive', 'google:Google Drive']],
    ['no policy, only OneDrive', null, true, false, ['onedrive:OneDrive']],
    ['nothing linked', null, false, false, []],
    ['forced OneDrive', { must_use_cloud: true, mobile_provider: 'onedrive' }, true, true, ['onedrive:OneDrive (Organization)', 'google:Google Drive']],
    ['forced Drive', { must_use_cloud: true, mobile_provider: 'drive' }, false, true, ['google:Google Drive (Organization)']],
    ['platform storage', { must_use_cloud: true, mobile_provider: 's3', managed_storage: true }, false, false, ['s3:ZudavUruza']],
  ])('%s', (_what, policy, oneDrive, google, expected) => {
    expect(cloudMoveTargets(policy, oneDrive, google).map((t) => `${t.id}:${t.name}`)).toEqual(expected);
  });

  it('explains a missing organisation storage only when the policy forces one', () => {
    expect(noStorageMessage({ must_use_cloud: true, mobile_provider: 'onedrive' })).toMatch(/^Your organization has not configured storage yet/);
    expect(noStorageMessage(null)).toBe('Connect a cloud storage provider in Settings to move recordings.');
  });
});
