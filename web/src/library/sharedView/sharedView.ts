// A recording somebody shared by link, as the viewer shows it: every field read once from the
// server's answer, where a field of the wrong type counts as absent. The answer comes from another
// user, so its audio, attachment and picture addresses are used only when they are secure.
import type { TranscriptSegment } from '../../server/transcript';
import { normalizeSegments } from '../../server/transcript';
import { isSecureServerUrl } from '../../server/urls';
import { cleanSummary, contentActionItems } from '../common/cleanRules';
import { speakersOf, tagsOf } from '../common/rules';

/** The answer of GET /sharing/view/{token}; content fields may also stand inside `transcript_data`. */
export interface SharedRecordingView {
  title?: string;
  shared_by?: string;
  created_at?: string;
  duration?: number;
  file_tags?: string[] | string;
  transcript?: unknown;
  summary?: string;
  action_items?: string[];
  summary_en?: string;
  action_items_en?: string[];
  audio_streaming_url?: string;
  file_url?: string;
  attachments?: unknown;
  transcript_data?: Record<string, unknown> | null;
}

export interface SharedAttachment {
  url: string;
  fileName: string;
  contentType: string;
  timestampSec: number;
}

export interface ResolvedShare {
  title: string;
  sharedBy: string | null;
  createdAt: string | undefined;
  /** Seconds, or 0 when unknown. */
  duration: number;
  tags: string[];
  segments: TranscriptSegment[];
  speakers: string[];
  summary: string | null;
  items: string[];
  summaryEn: string | null;
  itemsEn: string[] | null;
  audioUrl: string | null;
  attachments: SharedAttachment[];
}

export const SHARED_TITLE = 'Shared Recording';

type Fields = Record<string, unknown>;

const isObject = (v: unknown): v is Fields => v !== null && typeof v === 'object' && !Array.isArray(v);
const present = (v: unknown) => v !== undefined && v !== null;
const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);

/** The token of the route, or '' when it must not be sent (it would name another path). */
export function usableShareToken(token: string | undefined): string {
  return token && token !== '.' && token !== '..' ? token : '';
}

/** A length in seconds; 0, negative, NaN, infinite and non-numbers are unknown (0). */
export function knownDuration(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

/** A skip from `current` by `step`, kept within [0, total]; with no known total it lands on 0. */
export function clampSkip(current: number, step: number, total: number): number {
  const from = Number.isFinite(current) ? current : 0;
  return Math.min(Math.max(0, from + step), knownDuration(total));
}

/** A server-given address the viewer may load or link, else null. */
export function secureUrl(value: unknown): string | null {
  return typeof value === 'string' && value !== '' && isSecureServerUrl(value) ? value : null;
}

function attachmentsOf(value: unknown): SharedAttachment[] {
  if (!Array.isArray(value)) return [];
  const out: SharedAttachment[] = [];
  for (const a of value) {
    const url = isObject(a) ? secureUrl(a.url) : null;
    if (!url || !isObject(a)) continue;
    out.push({
      url,
      fileName: typeof a.file_name === 'string' ? a.file_name : '',
      contentType: typeof a.content_type === 'string' ? a.content_type : '',
      timestampSec: knownDuration(a.timestamp_sec),
    });
  }
  return out;
}

export function resolveSharedView(answer: unknown): ResolvedShare {
  const top: Fields = isObject(answer) ? answer : {};
  const nested: Fields = isObject(top.transcript_data) ? top.transcript_data : {};
  const either = (key: string) => (present(top[key]) ? top[key] : nested[key]);

  // Only the first transcript that is there counts; when it is not a list there is no transcript.
  const transcript = [top.transcript, nested.segments, nested.transcript].find(present);
  const segments = normalizeSegments(transcript);
  const itemsEn = either('action_items_en');

  return {
    title: text(top.title) ?? SHARED_TITLE,
    sharedBy: text(top.shared_by),
    createdAt: typeof top.created_at === 'string' ? top.created_at : undefined,
    duration: knownDuration(top.duration),
    tags: tagsOf(top.file_tags),
    segments,
    speakers: speakersOf(segments),
    summary: cleanSummary(either('summary')),
    items: contentActionItems(either('action_items')),
    summaryEn: text(either('summary_en')),
    itemsEn: Array.isArray(itemsEn) ? itemsEn.filter((i): i is string => typeof i === 'string') : null,
    audioUrl: secureUrl(top.audio_streaming_url) ?? secureUrl(top.file_url),
    attachments: attachmentsOf(top.attachments),
  };
}
