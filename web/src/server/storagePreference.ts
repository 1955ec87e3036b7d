// The user's storage choice (settings key "storagePreference", shared by every account on this
// installation), the destination of one save, and the provider value of a cloud upload.
import { create } from 'zustand';

import { decideSaveDestination, isSaveDestination, type RecordingPolicy, type SaveDestination } from '../lib/storageRules';
import { apiClient, unwrapData, withToken } from './apiClient';
import { describeError } from './errors';
import type { CloudProvider } from './recordingUploads';
import { isOrganizationMember } from './roles';
import { settingsStore } from './settingsStore';
import type { UserRecord } from './types';
import { UnsupportedStorageProviderError } from './uploadErrors';

export * from '../lib/storageRules';

export const STORAGE_PREFERENCE_KEY = 'storagePreference';
/** How long a save waits for the organisation's policy before it decides without it. */
export const POLICY_TIMEOUT_MS = 5_000;

interface StoragePreferenceState {
  preference: SaveDestination;
  /** The key held a value: the user has chosen at least once. */
  chosen: boolean;
  hydrated: boolean;
  hydrate(): Promise<void>;
  setPreference(destination: SaveDestination): Promise<void>;
}

export const useStoragePreferenceStore = create<StoragePreferenceState>((set) => ({
  preference: 'local',
  chosen: false,
  hydrated: false,

  async hydrate() {
    const stored = await settingsStore.get<unknown>(STORAGE_PREFERENCE_KEY);
    const present = stored !== undefined && stored !== null;
    set({ preference: isSaveDestination(stored) ? stored : 'local', chosen: present, hydrated: true });
  },

  async setPreference(destination) {
    await settingsStore.set(STORAGE_PREFERENCE_KEY, destination);
    set({ preference: destination, chosen: true });
  },
}));

export function initialSaveDestination(user: UserRecord | null | undefined, normalisedPreference: SaveDestination): SaveDestination {
  return isOrganizationMember(user) ? 's3' : normalisedPreference;
}

export async function getRecordingPolicy(options: { timeoutMs?: number; token?: string } = {}): Promise<RecordingPolicy | null> {
  const res = await apiClient.get('/enterprise/recording/policy', {
    ...(options.timeoutMs ? { timeout: options.timeoutMs } : {}),
    ...withToken(options.token),
  });
  return unwrapData<RecordingPolicy | null>(res.data) ?? null;
}

/**
 * The destination of a save, decided now. The policy is asked for at most POLICY_TIMEOUT_MS;
 * without an answer the save goes by the override or the stored preference. A provider the
 * policy forces is answered as it is named: `uploadProviderFor` refuses one it cannot serve.
 * `token`: the session whose policy counts (a parked save's own), when not the signed-in one.
 */
export async function resolveSaveDestination(override?: SaveDestination | null, options: { token?: string } = {}): Promise<SaveDestination | string> {
  let policy: RecordingPolicy | null = null;
  try {
    policy = await getRecordingPolicy({ timeoutMs: POLICY_TIMEOUT_MS, token: options.token });
  } catch (err) {
    console.warn("[recording] enterprise policy check failed — falling back to the user's storage preference:", describeError(err));
  }
  return decideSaveDestination(policy, override, useStoragePreferenceStore.getState().preference);
}

/** The cloud_provider of an upload to `destination`. Any destination other than the three clouds
 *  is refused (never sent to Google Drive by default). */
export function uploadProviderFor(destination: SaveDestination | string): CloudProvider {
  switch (destination) {
    case 'onedrive':
      return 'onedrive';
    case 's3':
      return 's3';
    case 'drive':
      return 'google';
    default:
      throw new UnsupportedStorageProviderError(String(destination));
  }
}
