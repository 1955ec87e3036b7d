// Pure rules of sharing: the address check, who may open a restricted link, the saved file's
// name, the failure text and the transcript part of an upload-and-share.
import type { TranscriptSegment } from '../../server/transcript';

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmailAddress(text: string): boolean {
  return EMAIL.test(text.trim());
}

/** The result of adding a typed address: the new list, or the error to show. */
export function addAddress(addresses: readonly string[], typed: string): { addresses: string[]; error?: string } | null {
  const text = typed.trim();
  if (text === '') return null;
  if (!EMAIL.test(text)) return { addresses: [...addresses], error: 'Invalid email address' };
  if (addresses.includes(text)) return { addresses: [...addresses], error: 'Email already added' };
  return { addresses: [text, ...addresses] };
}

/** None when public; else the typed addresses then the user's own, once each, no empty values. */
export function allowedAddresses(isPublic: boolean, typed: readonly string[], ownEmail: string | null | undefined): string[] {
  if (isPublic) return [];
  const out: string[] = [];
  for (const a of [...typed, ownEmail ?? '']) if (a && !out.includes(a)) out.push(a);
  return out;
}

/** The save dialog's default name: ASCII letters and digits kept, everything else "_". */
export function audioSaveName(fileName: unknown, extension = 'wav'): string {
  const name = typeof fileName === 'string' ? fileName.replace(/[^A-Za-z0-9]/g, '_') : '';
  return `${name || 'recording'}.${extension}`;
}

export function shareFailureText(text: string, onDrive: boolean): string {
  if (!text.toLowerCase().includes('unable to download')) return text;
  return onDrive ? 'Please connect to your drive to share recording.' : 'Resource not connected';
}

export interface ShareTranscript {
  segments?: readonly TranscriptSegment[] | null;
  summary?: string | null;
  actionItems?: readonly string[] | null;
  summaryEn?: string | null;
  actionItemsEn?: readonly string[] | null;
  originalLanguage?: string | null;
}

/** The transcript_text part's JSON, or null when there is nothing to send. */
export function shareTranscriptText(t: ShareTranscript): string | null {
  const body: Record<string, unknown> = {};
  const hasSegments = !!t.segments && t.segments.length > 0;
  const summary = typeof t.summary === 'string' ? t.summary.trim() : '';
  const hasItems = !!t.actionItems && t.actionItems.length > 0;
  if (!hasSegments && !summary && !hasItems) return null;
  if (hasSegments) body.segments = t.segments;
  if (summary) body.summary = summary;
  if (hasItems) body.action_items = t.actionItems;
  if (t.summaryEn) body.summary_en = t.summaryEn;
  if (t.actionItemsEn && t.actionItemsEn.length > 0) body.action_items_en = t.actionItemsEn;
  if (t.originalLanguage) body.original_language = t.originalLanguage;
  return JSON.stringify(body);
}
