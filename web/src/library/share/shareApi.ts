// The sharing endpoints: a link for a cloud recording by its id, an upload-and-share for one kept
// on this device and the lookup of an existing link. The view of a received link is the viewer's
// (sharedView/viewApi.ts).
import { apiClient, unwrapData } from '../../server/apiClient';
import { apiUrl, authHeadersFor, httpFetch } from '../../server/http';
import { invalidateStats } from '../../server/recordingsApi';
import { shareTranscriptText, type ShareTranscript } from './shareRules';

export interface ShareLink {
  share_url: string;
  deeplink_url?: string;
  is_public: boolean;
  allowed_emails?: string[];
}

export const DEFAULT_EXPIRY_HOURS = 24;

const seg = (id: string) => encodeURIComponent(id);

export async function createShareLink(recordingId: string, options: { expiresInHours?: number; allowedEmails?: string[]; regenerate?: boolean } = {}): Promise<ShareLink> {
  const body: Record<string, unknown> = { recording_id: recordingId, expires_in_hours: options.expiresInHours ?? DEFAULT_EXPIRY_HOURS };
  if (options.allowedEmails && options.allowedEmails.length > 0) body.allowed_emails = options.allowedEmails;
  if (options.regenerate) body.regenerate = true;
  const link = unwrapData<ShareLink>((await apiClient.post('/sharing/generate', body)).data);
  invalidateStats();
  return link;
}

export async function getShare(recordingId: string): Promise<ShareLink | null> {
  const link = unwrapData<ShareLink | null>((await apiClient.get(`/sharing/recording/${seg(recordingId)}`)).data);
  return link && (link.share_url || link.deeplink_url) ? link : null;
}

export class ShareUploadError extends Error {
  constructor(
    readonly status: number,
    readonly body: unknown,
  ) {
    const message = (body as { message?: unknown } | null)?.message;
    super(typeof message === 'string' && message !== '' ? message : 'Failed to upload and share the recording.');
  }
}

export interface UploadAndShareArgs extends ShareTranscript {
  recordingId: string;
  audio: Uint8Array;
  audioFileName: string;
  title: string;
  durationSeconds: number;
  allowedEmails: string[];
  regenerate?: boolean;
  expiresInHours?: number;
}

export async function uploadAndShare(args: UploadAndShareArgs): Promise<ShareLink> {
  const form = new FormData();
  form.append('recording_file', new Blob([args.audio as Uint8Array<ArrayBuffer>], { type: 'audio/wav' }), args.audioFileName);
  const transcript = shareTranscriptText(args);
  if (transcript !== null) form.append('transcript_text', transcript);
  form.append('title', args.title);
  form.append('duration', String(args.durationSeconds));
  form.append('expires_in_hours', String(args.expiresInHours ?? DEFAULT_EXPIRY_HOURS));
  form.append('recording_id', args.recordingId);
  if (args.regenerate) form.append('regenerate', 'true');
  for (const email of args.allowedEmails) form.append('allowed_emails', email);
  const url = apiUrl('/sharing/upload-and-share');
  const res = await httpFetch(url, { method: 'POST', headers: authHeadersFor(url), body: form });
  const body = await res.json().catch(() => null);
  if (!res.ok) throw new ShareUploadError(res.status, body);
  invalidateStats();
  return unwrapData<ShareLink>(body);
}
