// Where a save goes: the user's stored choice, the organisation's recording policy, and the rules
// that turn them into one destination. Pure: the store and the server calls live in server/.

/** "local" (this device), "s3" (the platform's managed storage), "onedrive", "drive" (Google Drive). */
export type SaveDestination = 'local' | 's3' | 'onedrive' | 'drive';

export const SAVE_DESTINATIONS: readonly SaveDestination[] = ['local', 's3', 'onedrive', 'drive'];

export function isSaveDestination(value: unknown): value is SaveDestination {
  return typeof value === 'string' && (SAVE_DESTINATIONS as readonly string[]).includes(value);
}

export interface RecordingPolicy {
  must_use_cloud?: boolean;
  /** "onedrive", "drive", "s3" or another text. */
  mobile_provider?: string | null;
  managed_storage?: boolean;
  storage_label?: string | null;
}

export interface OrgCloudStatus {
  provider?: string;
  connected?: boolean;
  s3_connected?: boolean;
  requires_own_s3?: boolean;
}

/** A stored "s3" saves on this device: the platform's storage is never the user's own choice. */
export function normalizeStoragePreference(preference: SaveDestination): SaveDestination {
  return preference === 's3' ? 'local' : preference;
}

export function effectiveStoragePreference(preference: SaveDestination, chosen: boolean): SaveDestination {
  return chosen ? normalizeStoragePreference(preference) : 's3';
}

const provider = (policy: RecordingPolicy | null | undefined) =>
  typeof policy?.mobile_provider === 'string' ? policy.mobile_provider : '';

export function policyForcesProvider(policy: RecordingPolicy | null | undefined): boolean {
  return policy?.must_use_cloud === true && provider(policy) !== '';
}

export function usesManagedStorage(policy: RecordingPolicy | null | undefined): boolean {
  return policyForcesProvider(policy) || (policy?.managed_storage === true && provider(policy) === 's3');
}

export function usesPlatformStorage(policy: RecordingPolicy | null | undefined): boolean {
  return usesManagedStorage(policy) && provider(policy) === 's3';
}

export function policyStorageLabel(policy: RecordingPolicy | null | undefined): string {
  if (typeof policy?.storage_label === 'string' && policy.storage_label !== '') return policy.storage_label;
  switch (provider(policy)) {
    case 'onedrive':
      return 'OneDrive';
    case 'drive':
      return 'Google Drive';
    case 's3':
      return policy?.managed_storage ? 'ZudavUruza' : 'Amazon S3';
    default:
      return 'organization storage';
  }
}

/**
 * The destination of one save, given the policy (null when it could not be fetched), the
 * destination chosen in the save dialog (if any) and the stored preference. A provider the
 * policy forces is answered as the policy names it, whatever the text.
 */
export function decideSaveDestination(
  policy: RecordingPolicy | null,
  override: SaveDestination | null | undefined,
  preference: SaveDestination,
): SaveDestination | string {
  if (policyForcesProvider(policy)) return provider(policy);
  if (override) return override;
  if (usesManagedStorage(policy) && provider(policy) !== '') return provider(policy);
  return normalizeStoragePreference(preference);
}
