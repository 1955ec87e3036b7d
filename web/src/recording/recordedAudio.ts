// A session's audio: every 16-bit frame in order, kept until the session is released, and the one
// WAV file made of them at the end of capture (reused by the preview and the save).
import { encodeWav, encodeWavBytes } from './audioEngine';
import type { SampleRange } from './liveTranscription';

export class RecordedAudio {
  private readonly frames: Int16Array[] = [];
  private samples = 0;
  private built: Blob | null = null;

  /** Samples recorded so far. */
  get sampleCount(): number {
    return this.samples;
  }

  /** Keeps a frame; answers the sample range it covers. */
  append(frame: Int16Array): SampleRange {
    const start = this.samples;
    this.frames.push(frame);
    this.samples += frame.length;
    return { start, end: this.samples };
  }

  /** Views of the recorded frames that lie inside [start, end); nothing is copied. */
  slice(start: number, end: number): Int16Array[] {
    const parts: Int16Array[] = [];
    let at = 0;
    for (const frame of this.frames) {
      const frameEnd = at + frame.length;
      if (at >= end) break;
      if (frameEnd > start) parts.push(frame.subarray(Math.max(0, start - at), Math.min(frame.length, end - at)));
      at = frameEnd;
    }
    return parts;
  }

  /** The WAV file of a range, as bytes for the on-device recogniser. */
  wavBytes(range: SampleRange): Uint8Array {
    return encodeWavBytes(this.slice(range.start, range.end));
  }

  /**
   * The WAV file of the whole recording, built at its first use (the end of capture, when no
   * frame comes any more) and reused after; null when no frame was recorded.
   */
  wav(): Blob | null {
    if (!this.built && this.frames.length > 0) this.built = encodeWav(this.frames);
    return this.built;
  }

  /**
   * Lets the frames go once the WAV file holds them, so a recording in review is held once, not
   * twice. The sample count stays; ranges of the dropped frames come back empty.
   */
  dropFrames(): void {
    if (this.built) this.frames.length = 0;
  }

  /** The WAV file if it was built already; never builds one. */
  get builtWav(): Blob | null {
    return this.built;
  }
}
