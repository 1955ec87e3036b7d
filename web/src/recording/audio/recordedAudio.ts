// A session's audio: every 16-bit frame in order, kept until the session is released, and the one
// WAV file made of them at the end of capture (reused by the preview and the save).
//
// Frames are copied into large blocks of their own rather than kept one by one: an hour is 36,000
// frames, and blocks owned here can be freed at once when the WAV holds them, where tens of
// thousands of small buffers would wait for the engine's next collection.
import { releaseBuffer } from '../../lib/releaseBuffer';
import { encodeWav, encodeWavBytes, wavPieces } from './audioEngine';

/** Samples [start, end) of a recording, counted from its start. */
export interface SampleRange {
  start: number;
  end: number;
}

/** About 33 s of 16 kHz audio, 1 MiB. */
const BLOCK_SAMPLES = 512 * 1024;

export class RecordedAudio {
  /** Full blocks, then the one being filled (its first `samples - filledBefore` samples used). */
  private readonly blocks: Int16Array[] = [];
  private samples = 0;
  private built: Blob | null = null;
  /** The frames were let go: no WAV can be built from them any more. */
  private dropped = false;

  constructor(private readonly blockSamples = BLOCK_SAMPLES) {}

  /** The recorded samples, as views of the blocks' used parts. */
  private get frames(): Int16Array[] {
    const used = this.samples - (this.blocks.length - 1) * this.blockSamples;
    return this.blocks.map((b, i) => (i === this.blocks.length - 1 ? b.subarray(0, used) : b));
  }

  /** Samples recorded so far. */
  get sampleCount(): number {
    return this.samples;
  }

  /** Keeps a frame; answers the sample range it covers. */
  append(frame: Int16Array): SampleRange {
    const start = this.samples;
    let from = 0;
    while (from < frame.length) {
      const at = this.samples % this.blockSamples;
      if (at === 0) this.blocks.push(new Int16Array(this.blockSamples));
      const n = Math.min(frame.length - from, this.blockSamples - at);
      this.blocks[this.blocks.length - 1].set(frame.subarray(from, from + n), at);
      from += n;
      this.samples += n;
    }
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

  /** The WAV file of the whole recording as pieces to write one after the other (views of the
   *  blocks: nothing is copied); null when no frame was recorded or the frames were dropped. */
  wavPieces(): Uint8Array[] | null {
    return this.samples > 0 && this.blocks.length > 0 ? wavPieces(this.frames) : null;
  }

  /**
   * The WAV file of the whole recording, built at its first use (the end of capture, when no
   * frame comes any more) and reused after; null when no frame was recorded.
   */
  wav(): Blob | null {
    if (!this.built && this.samples > 0 && !this.dropped) this.built = encodeWav(this.frames);
    return this.built;
  }

  /**
   * Lets the frames go once a WAV file holds them: the one built here, or, with `keptOnDisk`, the
   * one written to disk from them (then `wav()` answers null from here on). A recording in review
   * is held once, not twice. The sample count stays; ranges of the dropped frames come back empty.
   */
  dropFrames({ keptOnDisk = false }: { keptOnDisk?: boolean } = {}): void {
    if (!this.built && !keptOnDisk) return;
    this.dropped = true;
    // The Blob copied the samples when it was made: the blocks are freed, not left to a collection
    // (which counts them as live and lets as much garbage pile up again before it runs).
    for (const block of this.blocks.splice(0)) releaseBuffer(new Uint8Array(block.buffer));
  }

  /** The WAV file if it was built already; never builds one. */
  get builtWav(): Blob | null {
    return this.built;
  }
}
