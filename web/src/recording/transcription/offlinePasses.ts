// A session's on-device transcription: the passes every 15 s over new audio while recording in
// offline mode (their cursor and the segments they showed), and at the end of capture the pass
// over whatever the live transcript lacks, merged into the transcript.
import { Repeater } from '../../lib/repeater';
import type { RecordedAudio, SampleRange } from '../audio/recordedAudio';
import { useRecordingStore, type TranscriptSegment } from '../state/recordingStore';
import { LIVE_UNAVAILABLE_NOTICE } from './liveTranscription';
import {
  GAP_MIN_SAMPLES,
  mergeOfflineSegments,
  OFFLINE_FALLBACK_NOTICE,
  OFFLINE_LIVE_PASS_INTERVAL_MS,
  OFFLINE_LIVE_PASS_MIN_SAMPLES,
  OFFLINE_TRANSCRIPTION_PROMPT,
  processingText,
  splitRangeAtQuietPoints,
  transcribeOffline,
  warmUpOfflineTranscription,
} from './offlineTranscription';

const SAMPLE_RATE = 16_000;

export interface UncoveredAudio {
  /** The exit path: only the audio after the last live pass, and only in offline mode. */
  tailOnly: boolean;
  offlineMode: boolean;
  /** The ranges the live socket never received. */
  unsent: readonly SampleRange[];
}

const store = () => useRecordingStore.getState();

/** Offline mode for a session that has no socket: true once the recogniser is ready. */
export async function enableOfflineTranscription(valid: () => boolean): Promise<boolean> {
  try {
    await warmUpOfflineTranscription();
    if (valid()) store().setTranscriptNotice(OFFLINE_FALLBACK_NOTICE);
    return true;
  } catch (err) {
    console.error('[recording] offline transcription model unavailable:', err);
    if (valid()) store().setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
    return false;
  }
}

export class OfflinePasses {
  private readonly timer = new Repeater();
  /** Samples up to here are transcribed by live passes; only successful passes move it. */
  private cursor = 0;
  private running: Promise<void> | null = null;
  /** The segments live passes added to the store, by identity. */
  private shown = new Set<TranscriptSegment>();

  constructor(private readonly audio: RecordedAudio) {}

  /** Every 15 s while recording, a pass over the new audio once there are 2 s of it. */
  startLivePasses(valid: () => boolean): void {
    this.timer.start(() => {
      if (store().status !== 'recording' || this.running) return;
      const from = this.cursor;
      const to = this.audio.sampleCount;
      if (to - from < OFFLINE_LIVE_PASS_MIN_SAMPLES) return;
      const pass = this.runLivePass(from, to, valid);
      this.running = pass;
      void pass.finally(() => {
        if (this.running === pass) this.running = null;
      });
    }, OFFLINE_LIVE_PASS_INTERVAL_MS);
  }

  stop(): void {
    this.timer.stop();
  }

  private async runLivePass(from: number, to: number, valid: () => boolean): Promise<void> {
    try {
      const segments = await this.transcribe({ start: from, end: to });
      if (!valid()) return;
      this.cursor = to;
      this.show(segments);
    } catch (err) {
      console.warn('[recording] offline live pass failed (will retry next tick):', err);
    }
  }

  private show(segments: readonly TranscriptSegment[]): void {
    for (const s of segments) {
      this.shown.add(s);
      store().appendFinal(s.text, s);
    }
  }

  private async transcribe(range: SampleRange): Promise<TranscriptSegment[]> {
    const result = await transcribeOffline(this.audio.wavBytes(range), {
      offset: range.start / SAMPLE_RATE,
      seconds: (range.end - range.start) / SAMPLE_RATE,
      prompt: OFFLINE_TRANSCRIPTION_PROMPT,
    });
    return result.segments;
  }

  /** Transcribes on the device what the live transcript lacks, then merges it in. */
  async transcribeUncovered({ tailOnly, offlineMode, unsent }: UncoveredAudio, valid: () => boolean): Promise<void> {
    if (this.running) await this.running.catch(() => {});
    if (!valid()) return;
    let ranges: SampleRange[];
    if (tailOnly) ranges = offlineMode ? [{ start: this.cursor, end: this.audio.sampleCount }] : [];
    else ranges = unsent.map((r) => ({ ...r }));
    ranges = ranges.filter((r) => r.end - r.start >= GAP_MIN_SAMPLES);
    if (ranges.length === 0) return;

    if (!offlineMode) {
      try {
        await warmUpOfflineTranscription();
      } catch (err) {
        console.error('[recording] offline model unavailable for the gap after the socket dropped:', err);
        return;
      }
      if (!valid()) return;
    }

    const pieces = ranges.flatMap((r) => splitRangeAtQuietPoints(r, (a, b) => this.audio.slice(a, b)));
    const fresh: TranscriptSegment[] = [];
    const failed: SampleRange[] = [];
    for (let i = 0; i < pieces.length; i++) {
      store().setProcessingMessage(processingText(i + 1, pieces.length));
      try {
        fresh.push(...(await this.transcribe(pieces[i])));
      } catch (err) {
        failed.push(pieces[i]);
        console.error('[recording] offline pass failed for a piece of the recording:', err);
      }
      if (!valid()) return;
    }
    store().setProcessingMessage(null);

    if (tailOnly) {
      this.show(fresh);
      return;
    }
    const merged = mergeOfflineSegments(store().segments, fresh, this.shown, failed);
    this.shown = new Set();
    store().replaceSegments(merged);
  }
}
