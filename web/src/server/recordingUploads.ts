// The recording uploads and the audio download, through the native fetch: multipart forms with
// their parts in the server's order, the bearer only to the API's origin, the answer read as JSON
// before its status counts. Audio links come from the server and carry no header at all.
import { devicePlatform } from '../lib/devicePlatform';
import { audioMimeType } from '../lib/recordingPaths';
import { apiBaseUrl, handleStorageFullResponse, unwrapData } from './apiClient';
import { apiUrl, authHeadersFor, httpFetch, MultipartForm } from './http';
import { invalidateStats, answeredId } from './recordingsApi';
import { RECORDING_SOURCE, toSegmentTuple } from './recordingTypes';
import type { TranscriptSegment } from './transcript';
import { PreRecordedHttpError } from './uploadErrors';
import { isSecureServerUrl } from './urls';

export type CloudProvider = 'onedrive' | 's3' | 'google';

export interface UploadRecordingArgs {
  recordingId: string;
  /** The audio: its bytes, or `audioPath`, a file the native side streams from disk (imports of
   *  up to 1 GiB never pass through the page). */
  bytes?: Uint8Array;
  audioPath?: string;
  /** A folder `audioPath` must lie in once links are resolved. */
  audioRoot?: string;
  fileName: string;
  title: string;
  tags: string[];
  durationSeconds: number;
  segments: TranscriptSegment[];
  summary?: string | null;
  actionItems?: string[] | null;
  recordingType: string;
  language?: string;
  cloudProvider?: CloudProvider;
  preRecordedJobId?: string;
  suppressStorageFullAlert?: boolean;
  /** The key that makes a repeated upload count once; a new one when none is given. Callers that
   *  may retry keep one key per recording. */
  idempotencyKey?: string;
  /** A deadline for the whole request; without one only the idle time-out applies. */
  timeoutMs?: number;
  /** The session token to carry (a parked save's own); the signed-in one when not given. */
  token?: string;
}

const fileOf = (bytes: Uint8Array, type = '') => new Blob([bytes as Uint8Array<ArrayBuffer>], type ? { type } : {});

/** Uploads a recording to cloud storage; answers the server's record with its id as text. */
export async function uploadRecordingToCloud(args: UploadRecordingArgs): Promise<Record<string, unknown> & { id: string }> {
  const form = new MultipartForm();
  if (args.audioPath) form.appendFile('audio_file', { path: args.audioPath, fileName: args.fileName, root: args.audioRoot });
  else form.append('audio_file', fileOf(args.bytes ?? new Uint8Array(0)), args.fileName);
  form.append('file_name', args.title);
  form.append('file_tags', args.tags.join(';'));
  form.append('cloud_provider', args.cloudProvider ?? 's3');
  form.append(
    'transcript_data',
    JSON.stringify({ segments: args.segments.map(toSegmentTuple), summary: args.summary ?? null, action_items: args.actionItems ?? null }),
  );
  form.append('duration', String(args.durationSeconds));
  form.append('language', args.language || 'english');
  form.append('idempotency_key', args.idempotencyKey || crypto.randomUUID());
  form.append('existing_recording_id', args.recordingId);
  form.append('recording_type', args.recordingType);
  form.append('source', RECORDING_SOURCE);
  const platform = devicePlatform();
  if (platform) form.append('source_platform', platform);
  if (args.preRecordedJobId) form.append('pre_recorded_job_id', args.preRecordedJobId);

  const url = apiUrl('/database/cloud/upload');
  const res = await httpFetch(url, { method: 'POST', headers: authHeadersFor(url, args.token), body: form, timeoutMs: args.timeoutMs });
  // A body that is not JSON is a plain failure (the server was not reached as such), whatever
  // the status says.
  const body = await res.json();
  if (!res.ok) {
    if (!args.suppressStorageFullAlert) handleStorageFullResponse(res.status, body);
    throw new PreRecordedHttpError(res.status, body);
  }
  const data = unwrapData<Record<string, unknown> | null>(body);
  return { ...(data ?? {}), id: answeredId(data, args.recordingId) };
}

export interface UploadAttachmentArgs {
  recordingId: string | number;
  bytes: Uint8Array;
  fileName: string;
  contentType?: string;
  timestampSec?: number;
  /** As for a recording's upload. */
  token?: string;
}

export async function uploadAttachment(args: UploadAttachmentArgs): Promise<void> {
  const form = new FormData();
  form.append('timestamp_sec', String(args.timestampSec ?? 0));
  form.append('file', fileOf(args.bytes, args.contentType || 'application/octet-stream'), args.fileName);
  const url = apiUrl(`/database/recording/${encodeURIComponent(String(args.recordingId))}/attachments`);
  const res = await httpFetch(url, { method: 'POST', headers: authHeadersFor(url, args.token), body: form });
  if (!res.ok) {
    const body = await res.json().catch(() => null);
    handleStorageFullResponse(res.status, body);
    throw new PreRecordedHttpError(res.status, body);
  }
  invalidateStats();
}

/** True when the URL parses and lies on the API's origin. */
export function isApiOrigin(url: string): boolean {
  try {
    return new URL(url).origin === new URL(apiBaseUrl()).origin;
  } catch {
    return false;
  }
}

function downloadFailureText(body: unknown, status: number): string {
  const b = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  const error = b.error !== null && typeof b.error === 'object' ? (b.error as Record<string, unknown>) : {};
  for (const v of [error.message, b.details, b.message]) if (typeof v === 'string' && v !== '') return v;
  return `Audio download failed (${status}).`;
}

/** Downloads a recording's audio from a link the server handed out; answers an object URL of it
 *  (the caller revokes it). Sends no header, so no token leaves with it. */
export async function downloadAudioUrl(url: string, fileName: string): Promise<string> {
  // The link itself is never put in a message: storage links carry their own credentials.
  if (!isSecureServerUrl(url)) throw new Error('Audio download failed: the audio link is not a secure (https) address.');
  const res = await httpFetch(url, { method: 'GET' });
  const type = res.headers.get('Content-Type') ?? '';
  if (!res.ok || type.includes('application/json')) {
    const body = await res.json().catch(() => null);
    throw new Error(downloadFailureText(body, res.status));
  }
  const bytes = await res.bytes();
  return URL.createObjectURL(fileOf(bytes, type.startsWith('audio/') ? type : audioMimeType(fileName)));
}
