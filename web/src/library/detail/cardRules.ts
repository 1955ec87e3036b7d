// Pure rules of the recording detail cards: times, dates, labels, speaker runs and previews.
import type { AttachmentRecord } from '../../server/recordingTypes';
import type { TranscriptSegment } from '../../server/transcript';

export const PLAYBACK_SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;

export const RECORDING_TYPE_LABELS: Readonly<Record<string, string>> = {
  live: 'Live recorded',
  'pre-recorded': 'Pre recorded',
};

export function recordingTypeLabel(type: unknown): string {
  return (typeof type === 'string' && RECORDING_TYPE_LABELS[type]) || RECORDING_TYPE_LABELS.live;
}

/** "m:ss" of whole seconds; anything not finite or negative counts as 0. */
export function formatPlaybackTime(seconds: unknown): string {
  const s = typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** "Mon, Dec 14, 2026 · 6:51 PM"; a text that does not parse is shown unchanged. */
export function formatRecordingDate(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  const day = date.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
  const time = date.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit', hour12: true });
  return `${day} · ${time}`;
}

export function attachmentLabel(attachment: Pick<AttachmentRecord, 'file_name' | 'content_type'>): string {
  if (attachment.file_name) return attachment.file_name;
  const type = attachment.content_type ?? '';
  if (type.startsWith('image/')) return 'Image';
  if (type.includes('pdf')) return 'PDF';
  return 'File';
}

export interface SpeakerRun {
  start?: number;
  end?: number;
  label?: string;
  text: string;
}

/** Consecutive segments of the same text label join one run; segments without a text label never join. */
export function mergeSpeakerRuns(segments: readonly TranscriptSegment[]): SpeakerRun[] {
  const runs: SpeakerRun[] = [];
  let lastLabel: string | undefined;
  for (const seg of segments) {
    const last = runs[runs.length - 1];
    if (last && typeof seg.speaker === 'string' && lastLabel === seg.speaker) {
      last.text = `${last.text} ${seg.text}`.trim();
      if (seg.end !== undefined) last.end = seg.end;
      continue;
    }
    const label = seg.speaker === null || seg.speaker === undefined ? undefined : String(seg.speaker);
    lastLabel = typeof seg.speaker === 'string' ? seg.speaker : undefined;
    runs.push({ start: seg.start, end: seg.end, label, text: seg.text });
  }
  return runs;
}

export const PREVIEW_LENGTH = 150;

export function previewText(text: string): string {
  return text.length <= PREVIEW_LENGTH ? text : `${text.slice(0, PREVIEW_LENGTH).trim()}...`;
}

/** Every segment, "<speaker>: <text>" unless speakers are hidden, one blank line between. */
export function transcriptCopyText(segments: readonly TranscriptSegment[], hideSpeaker: boolean): string {
  return segments
    .map((s) => (!hideSpeaker && s.speaker !== null && s.speaker !== undefined && s.speaker !== '' ? `${s.speaker}: ${s.text}` : s.text))
    .join('\n\n');
}

/** Is the player's position inside the run (an unknown start is 0, an unknown end no limit)? */
export function runIsCurrent(run: SpeakerRun, position: number): boolean {
  return position >= (run.start ?? 0) && (run.end === undefined || position < run.end);
}

/** A skip kept between 0 and the known duration. */
export function skipTo(current: number, step: number, duration: number): number {
  const target = Math.max(0, current + step);
  return Number.isFinite(duration) && duration > 0 ? Math.min(target, duration) : target;
}


export function isNonEnglishLanguage(value: unknown): boolean {
  if (typeof value !== 'string') return false;
  const v = value.trim().toLowerCase();
  return v !== '' && v !== 'english' && v !== 'en';
}

/** The first text among the transcript's original language, the row's and the row's language. */
export function contentLanguageOf(...candidates: unknown[]): string | undefined {
  return candidates.find((c): c is string => typeof c === 'string');
}
