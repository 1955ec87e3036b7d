// The refine and translate endpoints. Ids travel as encoded path segments.
import { apiClient, unwrapData } from '../../server/apiClient';
import { apiUrl, authHeadersFor, httpFetch } from '../../server/http';
import { audioMimeType, readLocalAudio } from '../../server/localRecordingStorage';

export interface RefineJob {
  job_id: string;
  status: string;
  error_detail?: string | null;
  segments?: unknown[] | null;
  summary_regenerated?: boolean;
  summary?: string | null;
  action_items?: string[] | null;
  summary_en?: string | null;
  action_items_en?: string[] | null;
  original_language?: string | null;
}

export interface TranslationResult {
  summary_en?: string | null;
  action_items_en?: string[] | null;
  original_language?: string | null;
}

export const TRANSLATE_TIMEOUT_MS = 180_000;

const seg = (id: string) => {
  if (id === '.' || id === '..' || id === '') throw new Error('Invalid job id.');
  return encodeURIComponent(id);
};

async function downloadForRefine(audioUrl: string, localPath?: string | null): Promise<Blob> {
  // A recording kept here is read from its file (the page's policy does not let it fetch its own
  // object URLs); any other goes through the HTTP plugin, without the session's header.
  if (audioUrl.startsWith('blob:')) {
    const bytes = localPath ? await readLocalAudio(localPath) : null;
    if (!bytes) throw new Error('Could not download the audio file to refine it.');
    return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: audioMimeType(localPath ?? '') });
  }
  const res = await httpFetch(audioUrl, { method: 'GET' });
  if (!res.ok) throw new Error('Could not download the audio file to refine it.');
  return res.blob();
}

/** Sends the audio for refining; answers the server's unique file name. */
export async function uploadAudioForRefine(audioUrl: string, fileName: string, localPath?: string | null): Promise<string> {
  const audio = await downloadForRefine(audioUrl, localPath);
  const form = new FormData();
  form.append('audio_file', audio, fileName);
  const url = apiUrl('/file/process');
  const res = await httpFetch(url, { method: 'POST', headers: authHeadersFor(url), body: form });
  if (!res.ok) {
    const body = (await res.json().catch(() => null)) as { details?: unknown; message?: unknown } | null;
    const text = [body?.details, body?.message].find((v): v is string => typeof v === 'string' && v !== '');
    throw new Error(text ?? 'Could not upload the audio file.');
  }
  const name = res.headers.get('x-filename');
  if (!name) throw new Error('Server did not return a filename.');
  return name;
}

export async function startRefineJob(args: { uniqueFilename: string; recordingId: string; fileName: string; contentLanguage?: string }): Promise<{ job_id: string }> {
  const body: Record<string, unknown> = { unique_filename: args.uniqueFilename, recording_id: args.recordingId, write_summary: true };
  if (args.fileName) body.file_name = args.fileName;
  if (args.contentLanguage) body.content_language = args.contentLanguage;
  body.idempotency_key = `refine-${args.recordingId}-${Date.now()}`;
  return unwrapData((await apiClient.post('/diarize/jobs', body)).data);
}

export async function getRefineJob(jobId: string): Promise<RefineJob> {
  return unwrapData((await apiClient.get(`/diarize/jobs/${seg(jobId)}`)).data);
}

export async function ackRefineJob(jobId: string): Promise<void> {
  await apiClient.post(`/diarize/jobs/${seg(jobId)}/ack`, {});
}

export async function translateContent(summary: string | null, actionItems: string[] | null, timeoutMs = TRANSLATE_TIMEOUT_MS): Promise<TranslationResult> {
  const res = await apiClient.post('/agent/translate', { summary: summary ?? '', action_items: actionItems ?? [] }, { timeout: timeoutMs });
  return unwrapData(res.data);
}

