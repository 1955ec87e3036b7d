// Where a recording's audio lives, and the labels that name its source and its place.
import { isOrganizationMember } from './roles';
import type { RecordingRow } from './recordingTypes';
import { sessionToken, sessionUser } from './authStore';

const SOURCE_LABELS: Record<string, string> = {
  mobile: 'Mobile',
  desktop: 'Desktop',
  browser: 'Browser',
  telephony: 'Phone call',
};

const PLATFORM_LABELS: Record<string, string> = {
  ios: 'iOS',
  android: 'Android',
  ipados: 'iPadOS',
  macos: 'macOS',
  windows: 'Windows',
  linux: 'Linux',
  chrome: 'Chrome',
  edge: 'Edge',
  firefox: 'Firefox',
  safari: 'Safari',
  opera: 'Opera',
  brave: 'Brave',
};

const nonEmpty = (v: unknown) => v !== undefined && v !== null && String(v) !== '';

export function hasAudioLocation(row: RecordingRow, type: string): boolean {
  const locations = Array.isArray(row.upload_locations) ? (row.upload_locations as unknown[]) : [];
  return locations.some((l) => {
    if (l === null || typeof l !== 'object') return false;
    const { storage_type, file_type, file_id } = l as Record<string, unknown>;
    return String(storage_type ?? '').toUpperCase() === type && String(file_type ?? '').toUpperCase() === 'AUDIO' && nonEmpty(file_id);
  });
}

export function isOnGoogleDrive(row: RecordingRow): boolean {
  return nonEmpty(row.google_drive_file_id) || hasAudioLocation(row, 'GOOGLE_DRIVE');
}

export function isOnOneDrive(row: RecordingRow): boolean {
  return nonEmpty(row.onedrive_file_id) || hasAudioLocation(row, 'ONEDRIVE');
}

export function isOnPlatformStorage(row: RecordingRow): boolean {
  return hasAudioLocation(row, 'S3') || row.target_cloud_provider === 's3';
}

export function normalizeRecordingSource(source: unknown): string {
  return typeof source === 'string' && Object.hasOwn(SOURCE_LABELS, source) ? source : 'desktop';
}

export function recordingSourceLabel(source: unknown): string {
  return SOURCE_LABELS[normalizeRecordingSource(source)];
}

export function recordingDeviceLabel(source: unknown, platform?: unknown): string {
  const key = typeof platform === 'string' ? platform.toLowerCase() : '';
  return Object.hasOwn(PLATFORM_LABELS, key) ? PLATFORM_LABELS[key] : recordingSourceLabel(source);
}

export function recordedOnLabel(source: unknown, platform?: unknown): string {
  return `Recorded on ${recordingDeviceLabel(source, platform)}`;
}

export function cloudLocationLabel(row: RecordingRow, { compact = false }: { compact?: boolean } = {}): string {
  if (isOnGoogleDrive(row)) return 'Google Drive';
  if (isOnOneDrive(row)) return 'OneDrive';
  if (isOnPlatformStorage(row)) {
    if (isOrganizationMember(sessionUser(), sessionToken())) return compact ? 'Org Storage' : 'Organization Storage';
    return 'ZudavUruza';
  }
  return 'Cloud';
}

export const LOCAL_THIS_DEVICE_LABEL = 'Local · This device';

export function localOtherDeviceLabel(row: RecordingRow): string {
  return `Local · ${recordingDeviceLabel(row.source, row.source_platform)}`;
}
