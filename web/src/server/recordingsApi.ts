// The server's recordings endpoints that speak JSON (through apiClient: bearer, envelope, 401 and
// storage-full rules), and the cache invalidation every writer of recordings calls. Ids travel
// as encoded path segments.
import { devicePlatform } from '../lib/devicePlatform';
import { queryClient } from '../lib/queryClient';
import { apiClient, unwrapData, withToken } from './apiClient';
import {
  RECORDING_SOURCE,
  type AttachmentRecord,
  type RecordingContent,
  type RecordingPage,
  type RecordingRow,
  type RecordingStats,
} from './recordingTypes';

const seg = (id: string | number) => encodeURIComponent(String(id));

export function invalidateRecordings(): void {
  void queryClient.invalidateQueries({ queryKey: ['recordings'] });
  void queryClient.invalidateQueries({ queryKey: ['stats'] });
}

export function invalidateStats(): void {
  void queryClient.invalidateQueries({ queryKey: ['stats'] });
}

export async function listRecordings(page: number, limit: number): Promise<RecordingPage> {
  const res = await apiClient.get(`/database/recordings?page=${page}&limit=${limit}`);
  return unwrapData(res.data);
}

/** `token`: the session token to carry, when not the signed-in one (a parked save's own). */
export async function getRecording(id: string | number, options: { token?: string } = {}): Promise<RecordingRow> {
  return unwrapData((await apiClient.get(`/database/recording/${seg(id)}`, withToken(options.token))).data);
}

export async function getPlatformStorageAccess(id: string | number): Promise<RecordingContent> {
  return unwrapData((await apiClient.get(`/database/recording/${seg(id)}/platform-s3-access`)).data);
}

export async function getGoogleDriveFile(id: string | number): Promise<RecordingContent> {
  return unwrapData((await apiClient.get(`/cloud/google/file/${seg(id)}`)).data);
}

export async function getOneDriveFile(id: string | number): Promise<RecordingContent> {
  return unwrapData((await apiClient.get(`/cloud/onedrive/file/${seg(id)}`)).data);
}

export async function renameRecording(id: string | number, name: string): Promise<void> {
  await apiClient.put(`/database/recording/${seg(id)}/rename`, { file_name: name });
}

export async function deleteRecording(id: string | number): Promise<void> {
  await apiClient.delete(`/database/recording/${seg(id)}`);
}

export async function deleteRecordingAudio(id: string | number): Promise<void> {
  await apiClient.delete(`/database/recording/${seg(id)}/audio`);
  invalidateStats();
}

export interface RegisterLocalRecordingArgs {
  id: string;
  fileName: string;
  fileTags: string[];
  audioPath: string;
  transcriptPath: string;
  durationSeconds: number;
  language: string;
  recordingType: string;
  preRecordedJobId?: string;
  /** Sent with every attempt of one save, so that a repeat is recognised. */
  idempotencyKey?: string;
  timeoutMs?: number;
  /** The session token to carry, when not the signed-in one (a parked save's own). */
  token?: string;
}

/** Registers a recording kept on this device; answers the server's id (else the one sent). */
export async function registerLocalRecording(args: RegisterLocalRecordingArgs): Promise<{ id: string }> {
  const body: Record<string, unknown> = {
    id: args.id,
    file_name: args.fileName,
    file_tags: args.fileTags.join(';'),
    file_url: args.audioPath,
    duration: Math.round(args.durationSeconds),
    language: args.language,
    transcript_location: args.transcriptPath,
    recording_type: args.recordingType,
    source: RECORDING_SOURCE,
  };
  const platform = devicePlatform();
  if (platform) body.source_platform = platform;
  if (args.preRecordedJobId) body.pre_recorded_job_id = args.preRecordedJobId;
  if (args.idempotencyKey) body.idempotency_key = args.idempotencyKey;
  const config = { ...(args.timeoutMs ? { timeout: args.timeoutMs } : {}), ...withToken(args.token) };
  const data = unwrapData<{ id?: unknown } | null>((await apiClient.post('/database/upload', body, config)).data);
  return { id: answeredId(data, args.id) };
}

/** The id in an answer, as text, when it has one; `fallback` otherwise. */
export function answeredId(data: unknown, fallback: string): string {
  const id = data !== null && typeof data === 'object' ? (data as { id?: unknown }).id : undefined;
  return id === undefined || id === null || id === '' ? fallback : String(id);
}

export interface UpdateTranscriptContentArgs {
  recordingId: string | number;
  transcriptLocation: string;
  summary?: string | null;
  actionItems?: string[] | null;
  newSegments?: unknown[];
  isRefined?: boolean;
  summaryEn?: string | null;
  actionItemsEn?: string[] | null;
  originalLanguage?: string | null;
}

/** Changes the server's copy of a transcript (a local recording's changes go to its file). */
export async function updateTranscriptContent(args: UpdateTranscriptContentArgs): Promise<void> {
  const body: Record<string, unknown> = { transcript_location: args.transcriptLocation, recording_id: args.recordingId };
  const optional: Array<[string, unknown]> = [
    ['summary', args.summary],
    ['action_items', args.actionItems],
    ['new_segments', args.newSegments],
    ['is_refined', args.isRefined],
    ['summary_en', args.summaryEn],
    ['action_items_en', args.actionItemsEn],
    ['original_language', args.originalLanguage],
  ];
  for (const [key, value] of optional) if (value !== undefined) body[key] = value;
  await apiClient.post('/database/update/transcript-content', body);
}

export async function renameTranscriptSpeakers(args: {
  recordingId: string | number;
  transcriptLocation: string;
  speakerMappings: Record<string, string>;
}): Promise<void> {
  await apiClient.post('/database/update/transcript-speaker', {
    transcript_location: args.transcriptLocation,
    speaker_mappings: args.speakerMappings,
    recording_id: args.recordingId,
  });
}

export async function getStats(): Promise<RecordingStats> {
  return unwrapData((await apiClient.get('/database/stats')).data);
}

export async function listAttachments(id: string | number): Promise<AttachmentRecord[]> {
  const data = unwrapData<{ attachments?: AttachmentRecord[] } | null>((await apiClient.get(`/database/recording/${seg(id)}/attachments`)).data);
  return Array.isArray(data?.attachments) ? data.attachments : [];
}

export async function deleteAttachment(id: string | number, attachmentId: string | number): Promise<void> {
  await apiClient.delete(`/database/recording/${seg(id)}/attachments/${seg(attachmentId)}`);
  invalidateStats();
}
