import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../shell/double';
import { apiFailure, memorySettingsFile, type MemoryFile } from '../testing/serverFakes';
import { apiClient } from './apiClient';
import { getGoogleDriveStatus, openDriveAuthorization } from './driveLinks';
import {
  effectiveStoragePreference,
  initialSaveDestination,
  policyStorageLabel,
  POLICY_TIMEOUT_MS,
  resolveSaveDestination,
  uploadProviderFor,
  usesPlatformStorage,
  useStoragePreferenceStore,
  type RecordingPolicy,
  type SaveDestination,
} from './storagePreference';
import { isRefusal, UnsupportedStorageProviderError } from './uploadErrors';

let double: ShellDouble;
let settings: MemoryFile;
const seen: InternalAxiosRequestConfig[] = [];
let answer: (config: InternalAxiosRequestConfig) => unknown;

beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api', devBuild: false } });
  settings = memorySettingsFile();
  useStoragePreferenceStore.setState({ preference: 'local', chosen: false, hydrated: false });
  seen.length = 0;
  answer = () => ({ data: null });
  const adapter: AxiosAdapter = async (config) => {
    seen.push(config);
    const data = answer(config);
    if (data instanceof Error) throw data;
    return { status: 200, statusText: '', headers: {}, config, data };
  };
  apiClient.defaults.adapter = adapter;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => double.restore());

describe('the stored preference', () => {
  it('none stored: "local", not chosen, so the effective choice is the platform storage', async () => {
    await useStoragePreferenceStore.getState().hydrate();
    const { preference, chosen, hydrated } = useStoragePreferenceStore.getState();
    expect({ preference, chosen, hydrated }).toEqual({ preference: 'local', chosen: false, hydrated: true });
    expect(effectiveStoragePreference(preference, chosen)).toBe('s3');
  });

  it('a stored choice is read; a failed write leaves the store as it was', async () => {
    settings.data.set('storagePreference', 'onedrive');
    await useStoragePreferenceStore.getState().hydrate();
    expect(useStoragePreferenceStore.getState()).toMatchObject({ preference: 'onedrive', chosen: true });
    settings.failNext.set = new Error('disk full');
    await expect(useStoragePreferenceStore.getState().setPreference('drive')).rejects.toThrow('disk full');
    expect(useStoragePreferenceStore.getState()).toMatchObject({ preference: 'onedrive', chosen: true });
    await useStoragePreferenceStore.getState().setPreference('drive');
    expect(settings.data.get('storagePreference')).toBe('drive');
    expect(useStoragePreferenceStore.getState().preference).toBe('drive');
  });

  it('an organisation member starts at the platform storage', () => {
    expect(initialSaveDestination({ organization_id: 4 }, 'local')).toBe('s3');
    expect(initialSaveDestination({ id: 1 }, 'drive')).toBe('drive');
  });
});

describe('the destination of a save', () => {
  it.each<[string, RecordingPolicy | Error | null, SaveDestination, SaveDestination | null, string]>([
    ['stored "s3" and no managing policy: this device', null, 's3', null, 'local'],
    ['a forced OneDrive wins over the override "local"', { must_use_cloud: true, mobile_provider: 'onedrive' }, 'local', 'local', 'onedrive'],
    ['managed S3 without must_use_cloud: the override "local" holds', { managed_storage: true, mobile_provider: 's3' }, 'local', 'local', 'local'],
    ['managed S3 without an override: the platform storage', { managed_storage: true, mobile_provider: 's3' }, 'local', null, 's3'],
    ['must_use_cloud without a provider forces nothing', { must_use_cloud: true, mobile_provider: null }, 'drive', null, 'drive'],
    ['the policy fetch failing: the override wins', apiFailure(undefined, undefined, 'Network Error'), 'drive', 'onedrive', 'onedrive'],
    ['the policy fetch failing, no override: the preference', apiFailure(undefined, undefined, 'Network Error'), 'drive', null, 'drive'],
  ])('%s', async (_n, policy, preference, override, destination) => {
    answer = () => (policy instanceof Error ? policy : { data: policy });
    useStoragePreferenceStore.setState({ preference, chosen: true });
    expect(await resolveSaveDestination(override)).toBe(destination);
    expect(seen[0].url).toBe('/enterprise/recording/policy');
    expect(seen[0].timeout).toBe(POLICY_TIMEOUT_MS);
  });

  it('a forced provider outside the three clouds is refused, never sent to Google Drive', async () => {
    answer = () => ({ data: { must_use_cloud: true, mobile_provider: 'dropbox' } });
    const destination = await resolveSaveDestination('local');
    expect(destination).toBe('dropbox');
    expect(() => uploadProviderFor(destination)).toThrow(UnsupportedStorageProviderError);
    let refused: unknown;
    try {
      uploadProviderFor(destination);
    } catch (err) {
      refused = err;
    }
    expect(isRefusal(refused)).toBe(true);
    expect((refused as Error).message).toMatch(/cannot upload to \("dropbox"\)/);
    expect(isRefusal(new Error('offline'))).toBe(false);
    expect(['onedrive', 's3', 'drive'].map(uploadProviderFor)).toEqual(['onedrive', 's3', 'google']);
    expect(() => uploadProviderFor('local')).toThrow(UnsupportedStorageProviderError);
  });

  it.each<[RecordingPolicy, string, boolean]>([
    [{ mobile_provider: 's3', managed_storage: false }, 'Amazon S3', false],
    [{ mobile_provider: 's3', managed_storage: true }, 'ZudavUruza', true],
    [{ must_use_cloud: true, mobile_provider: 'drive' }, 'Google Drive', false],
    [{ mobile_provider: 'onedrive', storage_label: 'Contoso Files' }, 'Contoso Files', false],
    [{}, 'organization storage', false],
  ])('policy %j is labelled "%s"', (policy, label, platform) => {
    expect(policyStorageLabel(policy)).toBe(label);
    expect(usesPlatformStorage(policy)).toBe(platform);
  });
});

describe('drive links', () => {
  it('opens only an https authorisation page, and reads the status', async () => {
    answer = (c) => (c.url === '/auth/google/status' ? { data: { connected: true } } : { data: { authorization_url: 'https://accounts.example/consent?g=1' } });
    await openDriveAuthorization('google');
    expect(seen[0].url).toBe('/auth/google/authorize');
    expect(double.system.opened).toEqual(['https://accounts.example/consent?g=1']);
    expect(await getGoogleDriveStatus()).toEqual({ connected: true });
    for (const url of ['http://127.0.0.1:8787/consent', 'http://accounts.example/consent', 'javascript:alert(1)', undefined]) {
      answer = () => ({ data: { authorization_url: url } });
      await expect(openDriveAuthorization('onedrive')).rejects.toThrow(/secure \(https\) address/);
    }
    expect(double.system.opened).toHaveLength(1);
  });
});
