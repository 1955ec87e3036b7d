// The import endpoints: the server's transcription jobs for audio files recorded elsewhere, and
// the chunked upload that carries large files. JSON calls go through apiClient; the multipart
// ones through the native fetch with the bearer for the API's origin, their answers read as JSON
// before the status counts (no storage-full check here).
import { apiClient, unwrapData } from './apiClient';
import { apiUrl, authHeadersFor, httpFetch, MultipartForm } from './http';
import type { SegmentTuple } from './recordingTypes';
import { PreRecordedHttpError } from './uploadErrors';

/** The status of a transcription job. */
export interface PreRecordedJob {
  job_id: string;
  /** "complete", "failed", or any other text while the server works. */
  status: string;
  duration_seconds?: number;
  transcript?: Array<SegmentTuple | Record<string, unknown>>;
  error_detail?: string | null;
}

const seg = (id: string) => encodeURIComponent(id);

/** The job the server is working on for this user, or null. */
export async function getActivePreRecordedJob(): Promise<PreRecordedJob | null> {
  const data = unwrapData<PreRecordedJob | null>((await apiClient.get('/database/pre-recorded/active')).data);
  return data && typeof data === 'object' && data.job_id ? data : null;
}

export async function getPreRecordedJobStatus(jobId: string): Promise<PreRecordedJob> {
  return unwrapData((await apiClient.get(`/database/pre-recorded/${seg(jobId)}/status`)).data);
}

export async function discardPreRecordedJob(jobId: string): Promise<void> {
  await apiClient.post(`/database/pre-recorded/${seg(jobId)}/discard`, {});
}

interface PostOptions {
  signal?: AbortSignal;
}

async function postMultipart<T>(path: string, form: MultipartForm, { signal }: PostOptions = {}): Promise<T> {
  const url = apiUrl(path);
  const res = await httpFetch(url, { method: 'POST', headers: authHeadersFor(url), body: form, signal });
  const body = await res.json();
  if (!res.ok) throw new PreRecordedHttpError(res.status, body);
  return unwrapData<T>(body);
}

const bytesBlob = (bytes: Uint8Array) => new Blob([bytes as Uint8Array<ArrayBuffer>]);

export interface UploadPreRecordedArgs {
  bytes: Uint8Array;
  fileName: string;
  language?: string;
  /** One key per import, so a repeated upload counts once. */
  idempotencyKey?: string;
}

export function uploadPreRecorded(args: UploadPreRecordedArgs, options?: PostOptions): Promise<{ job_id: string }> {
  const form = new MultipartForm();
  form.append('audio_file', bytesBlob(args.bytes), args.fileName);
  form.append('file_name', args.fileName);
  form.append('language', args.language || 'english');
  form.append('idempotency_key', args.idempotencyKey || crypto.randomUUID());
  return postMultipart('/database/pre-recorded/upload', form, options);
}

export interface InitChunkedUploadArgs {
  totalChunks: number;
  totalSizeBytes: number;
  fileExtension: string;
  originalFilename: string;
  language?: string;
}

export async function initChunkedUpload(args: InitChunkedUploadArgs): Promise<{ upload_id: string }> {
  const body = {
    total_chunks: args.totalChunks,
    total_size_bytes: args.totalSizeBytes,
    file_extension: args.fileExtension,
    original_filename: args.originalFilename,
    language: args.language || 'english',
    purpose: 'prerecorded',
  };
  return unwrapData((await apiClient.post('/file/chunked/init', body)).data);
}

export interface UploadChunkArgs {
  uploadId: string;
  chunkIndex: number;
  isLastChunk: boolean;
  /** The chunk: its bytes, or a range of a file that the native side reads from disk as it
   *  sends it (so no chunk passes through the page). */
  chunk: Uint8Array | { path: string; offset: number; length: number };
}

export function uploadChunk(args: UploadChunkArgs, options?: PostOptions): Promise<{ combined_file_path?: string } & Record<string, unknown>> {
  const form = new MultipartForm();
  form.append('upload_id', args.uploadId);
  form.append('chunk_index', String(args.chunkIndex));
  form.append('is_last_chunk', args.isLastChunk ? 'true' : 'false');
  form.append('skip_processing', 'true');
  if (args.chunk instanceof Uint8Array) form.append('chunk_file', bytesBlob(args.chunk), 'chunk');
  else form.appendFile('chunk_file', { ...args.chunk, fileName: 'chunk' });
  return postMultipart('/file/chunked/upload', form, options);
}

export interface FinalizeChunkedUploadArgs {
  combinedFilePath: string;
  fileName: string;
  language?: string;
  idempotencyKey?: string;
}

export function finalizeChunkedUpload(args: FinalizeChunkedUploadArgs, options?: PostOptions): Promise<{ job_id: string }> {
  const form = new MultipartForm();
  form.append('combined_file_path', args.combinedFilePath);
  form.append('file_name', args.fileName);
  form.append('language', args.language || 'english');
  form.append('idempotency_key', args.idempotencyKey || crypto.randomUUID());
  return postMultipart('/database/pre-recorded/upload-chunked', form, options);
}
