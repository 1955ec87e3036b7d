// The library's pure rules: sizes, durations and times as the screens write them, a row's tags,
// which recordings were made on another device, the rows the history list shows and its count
// line, and the transcript export.
import type { RecordingRow } from '../../server/recordingTypes';
import type { TranscriptSegment } from '../../server/transcript';

export function formatBytes(n: unknown): string {
  const value = typeof n === 'number' ? n : Number.NaN;
  if (!Number.isFinite(value) || value <= 0) return '0 KB';
  if (value < 1024) return `${Math.round(value)} B`;
  const units: Array<[string, number]> = [
    [' KB', 1],
    [' MB', 1],
    [' GB', 2],
  ];
  let scaled = value / 1024;
  for (let i = 0; i < units.length; i++) {
    const [unit, decimals] = units[i];
    if (scaled < 1024 || i === units.length - 1) {
      return (scaled < 10 ? scaled.toFixed(decimals) : String(Math.round(scaled))) + unit;
    }
    scaled /= 1024;
  }
  return '0 KB';
}

/** "<s>s" below a minute, else "<m>m <ss>s"; the duration is rounded to whole seconds first. */
export function formatDuration(seconds: unknown): string {
  const total = Math.round(typeof seconds === 'number' && Number.isFinite(seconds) ? seconds : 0);
  if (total < 60) return `${total}s`;
  return `${Math.floor(total / 60)}m ${String(total % 60).padStart(2, '0')}s`;
}

/** m:ss with the minutes unbounded: 65.9 -> "1:05", 3725 -> "62:05". */
export function formatMmSs(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

/** A date-only "YYYY-MM-DD" is that day here; anything else goes through Date. Null when not a date. */
export function parseRowDate(text: unknown): Date | null {
  if (typeof text !== 'string' || text === '') return null;
  const dateOnly = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const date = dateOnly ? new Date(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3])) : new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The row card's date: numeric day, short month, numeric year; text that is no date as it is. */
export function formatRowDate(text: unknown): string {
  if (text === undefined || text === null || text === '') return '—';
  const date = parseRowDate(text);
  if (!date) return String(text);
  return date.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

export function rowTags(row: RecordingRow): string[] {
  return tagsOf(row.file_tags);
}

/** Tags given as a list of texts or as one text separated by ";"; empty tags are dropped. */
export function tagsOf(tags: unknown): string[] {
  if (Array.isArray(tags)) return tags.filter((t) => typeof t === 'string' && t !== '');
  if (typeof tags === 'string') return tags.split(';').filter((t) => t !== '');
  return [];
}

const OWN_PLATFORMS = new Set(['windows', 'macos', 'linux']);

/** Made by a browser, a phone call or on a platform this program does not run on. */
export function isRecordedElsewhere(row: RecordingRow): boolean {
  if (row.source === 'browser' || row.source === 'telephony') return true;
  const platform = row.source_platform;
  return typeof platform === 'string' && platform !== '' && !OWN_PLATFORMS.has(platform.toLowerCase());
}

/** A local row counts as on another device when its check said so or, until then, by its origin. */
export function isOnOtherDevice(row: RecordingRow, availability: ReadonlyMap<string, boolean>): boolean {
  if (row.file_location !== 'local') return false;
  const known = availability.get(String(row.id));
  if (known === false) return true;
  return known === undefined && isRecordedElsewhere(row);
}

export function matchesSearch(row: RecordingRow, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  if (String(row.file_name ?? '').toLowerCase().includes(needle)) return true;
  return rowTags(row).some((t) => t.toLowerCase().includes(needle));
}

export interface ListedRows {
  rows: RecordingRow[];
  pendingCount: number;
}

/** Pending rows (minus those the server lists already, ids as text) before the server rows. */
export function listedRows(serverRows: RecordingRow[], pendingRows: RecordingRow[], availability: ReadonlyMap<string, boolean>): ListedRows {
  const serverIds = new Set(serverRows.map((r) => String(r.id)));
  const pending = pendingRows.filter((r) => !serverIds.has(String(r.id)));
  const server = serverRows.map((r) => (isOnOtherDevice(r, availability) ? { ...r, is_on_other_device: true } : r));
  return { rows: [...pending, ...server], pendingCount: pending.length };
}

/** "n recording(s)": the rows shown while searching or without a total, else total + pending. */
export function countLine(shown: number, searching: boolean, total: number | undefined, pendingCount: number): string {
  const n = searching || total === undefined || total === null ? shown : total + pendingCount;
  return `${n} recording${n === 1 ? '' : 's'}`;
}

export function speakersOf(segments: readonly TranscriptSegment[]): string[] {
  const seen: string[] = [];
  for (const s of segments) {
    if (typeof s.speaker === 'string' && s.speaker !== '' && !seen.includes(s.speaker)) seen.push(s.speaker);
  }
  return seen;
}

/** The plain-text export: a header of name and date, then one line per segment. */
export function transcriptExportText(fileName: unknown, createdAt: unknown, segments: readonly TranscriptSegment[]): string {
  const date = parseRowDate(createdAt);
  const lines = [
    `Recording: ${typeof fileName === 'string' ? fileName : ''}`,
    `Date: ${date ? date.toLocaleDateString() : typeof createdAt === 'string' ? createdAt : ''}`,
    '',
  ];
  for (const s of segments) {
    let line = '';
    if (s.speaker !== undefined && s.speaker !== null) line += `${s.speaker} `;
    if (typeof s.start === 'number' && Number.isFinite(s.start)) line += `[${formatMmSs(s.start)}]`;
    lines.push(`${line}: ${s.text}`);
  }
  return lines.map((l) => `${l}\n`).join('');
}

export function transcriptExportName(fileName: unknown): string {
  const name = typeof fileName === 'string' && fileName !== '' ? fileName : 'recording';
  return `Transcript_${name.replace(/[^A-Za-z0-9]/g, '_')}.txt`;
}

/** The speaker editor's answer: only names that, trimmed, are set and differ, as typed. */
export function changedSpeakerNames(speakers: readonly string[], names: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const label of speakers) {
    const typed = names[label] ?? label;
    const trimmed = typed.trim();
    if (trimmed !== '' && trimmed !== label) out[label] = typed;
  }
  return out;
}

/** Relabels every segment at once, so that a swap of two names works. Tuples and objects alike. */
export function relabelSegments<T>(segments: readonly T[], mapping: Readonly<Record<string, string>>): T[] {
  const rename = (speaker: unknown) =>
    speaker !== undefined && speaker !== null && Object.hasOwn(mapping, String(speaker)) ? mapping[String(speaker)] : speaker;
  return segments.map((s) => {
    if (Array.isArray(s)) {
      const copy = [...s];
      copy[2] = rename(copy[2]);
      return copy as T;
    }
    if (s !== null && typeof s === 'object' && 'speaker' in s) return { ...s, speaker: rename((s as { speaker: unknown }).speaker) } as T;
    return s;
  });
}
