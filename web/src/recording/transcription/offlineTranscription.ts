// On-device transcription through the native recogniser: the two native calls, the split of long
// audio at quiet points, and the rebuild of the transcript once the gaps are transcribed.
import { invoke } from '../../shell';
import type { SampleRange } from '../audio/recordedAudio';
import type { TranscriptSegment } from '../state/recordingStore';

export const OFFLINE_LIVE_PASS_INTERVAL_MS = 15_000;
export const OFFLINE_LIVE_PASS_MIN_SAMPLES = 32_000;
export const GAP_MIN_SAMPLES = 16_000;
export const OFFLINE_PIECE_SAMPLES = 4_800_000;
export const OFFLINE_PIECE_TOLERANCE_SAMPLES = 80_000;
export const QUIET_WINDOW_SAMPLES = 3_200;
export const OFFLINE_TRANSCRIPTION_PROMPT = 'This is a work meeting transcript.';
export const OFFLINE_FALLBACK_NOTICE =
  'No connection — transcribing on this device instead (English only). The full transcript is produced when you stop.';

export interface OfflineResult {
  text: string;
  segments: TranscriptSegment[];
  durationSeconds: number;
}

interface NativeTranscript {
  text: string;
  segments: { start: number; end: number; text: string }[];
  duration_seconds: number;
}

/** x to the nearest hundredth, halves upward. */
export function roundToHundredths(x: number): number {
  return Math.round(x * 100) / 100;
}

export async function warmUpOfflineTranscription(): Promise<void> {
  await invoke('offline_whisper_warmup');
}

/**
 * `seconds` is the length of the audio in the WAV: the recogniser reports times on its own padded
 * window (silence added to short audio, and a last segment that may run to the end of a 30 s
 * window), so every time is held to [0, seconds] of this audio before the offset shifts it.
 */
export async function transcribeOffline(
  wav: Uint8Array,
  options: { offset?: number; prompt?: string; seconds?: number } = {},
): Promise<OfflineResult> {
  const offset = options.offset ?? 0;
  const length = options.seconds ?? Infinity;
  const within = (t: number) => Math.min(Math.max(t, 0), length);
  const headers: Record<string, string> = { 'x-language': 'en' };
  if (options.prompt) headers['x-prompt'] = options.prompt;
  const result = await invoke<NativeTranscript>('offline_whisper_transcribe', wav, { headers });
  return {
    text: result.text,
    segments: (result.segments ?? []).map((s) => ({
      text: s.text,
      start: roundToHundredths(within(s.start) + offset),
      end: roundToHundredths(within(s.end) + offset),
    })),
    durationSeconds: result.duration_seconds,
  };
}

/** "Transcribing on this device…", with "(i/n)" when there is more than one piece. */
export function processingText(piece: number, pieces: number): string {
  return pieces === 1 ? 'Transcribing on this device…' : `Transcribing on this device… (${piece}/${pieces})`;
}

/**
 * The offset of the window with the least energy (sum of squared sample values); the earliest
 * wins a tie. 0 when the frames hold no more than one window.
 */
export function findQuietestWindow(frames: readonly Int16Array[], windowSize: number): number {
  let total = 0;
  for (const f of frames) total += f.length;
  if (total <= windowSize) return 0;
  const joined = new Int16Array(total);
  let at = 0;
  for (const f of frames) {
    joined.set(f, at);
    at += f.length;
  }
  let best = 0;
  let bestEnergy = Infinity;
  for (let offset = 0; offset + windowSize <= total; offset += windowSize) {
    let energy = 0;
    for (let i = offset; i < offset + windowSize; i++) energy += joined[i] * joined[i];
    if (energy < bestEnergy) {
      bestEnergy = energy;
      best = offset;
    }
  }
  return best;
}

/**
 * Cuts a range into pieces of about five minutes, each cut at the quietest 0.2 s window within
 * 5 s of its target. `slice` gives the recorded samples of a range.
 */
export function splitRangeAtQuietPoints(
  range: SampleRange,
  slice: (start: number, end: number) => Int16Array[],
): SampleRange[] {
  const pieces: SampleRange[] = [];
  let pos = range.start;
  while (range.end - pos > OFFLINE_PIECE_SAMPLES + OFFLINE_PIECE_TOLERANCE_SAMPLES) {
    const target = pos + OFFLINE_PIECE_SAMPLES;
    const from = target - OFFLINE_PIECE_TOLERANCE_SAMPLES;
    const cut = from + findQuietestWindow(slice(from, target + OFFLINE_PIECE_TOLERANCE_SAMPLES), QUIET_WINDOW_SAMPLES);
    pieces.push({ start: pos, end: cut });
    pos = cut;
  }
  pieces.push({ start: pos, end: range.end });
  return pieces;
}

/**
 * The transcript after the stop's offline pass: the segments shown so far, minus those that
 * earlier live passes made (unless their piece failed now, so nothing shown is lost), plus the new
 * ones, in time order. Kept segments come before new ones at equal starts.
 */
export function mergeOfflineSegments(
  current: readonly TranscriptSegment[],
  fresh: readonly TranscriptSegment[],
  fromLivePasses: ReadonlySet<TranscriptSegment>,
  failedPieces: readonly SampleRange[],
): TranscriptSegment[] {
  const inFailedPiece = (s: TranscriptSegment) => {
    const at = (s.start ?? 0) * 16_000;
    return failedPieces.some((p) => at >= p.start && at < p.end);
  };
  const kept = current.filter((s) => !fromLivePasses.has(s) || inFailedPiece(s));
  return [...kept, ...fresh]
    .map((s, i) => ({ s, i }))
    .sort((a, b) => (a.s.start ?? 0) - (b.s.start ?? 0) || a.i - b.i)
    .map(({ s }) => s);
}
