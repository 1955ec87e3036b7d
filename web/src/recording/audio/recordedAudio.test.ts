// @vitest-environment node
// A session's audio: frames kept in order, and let go once the WAV file holds them.
import { describe, expect, it } from 'vitest';

import { encodeWavBytes } from './audioEngine';
import { RecordedAudio } from './recordedAudio';

const joined = (parts: Int16Array[]) => Int16Array.from(parts.flatMap((p) => Array.from(p)));

describe('RecordedAudio', () => {
  it('drops its frames only once the WAV exists, keeping the count and the WAV', async () => {
    const audio = new RecordedAudio();
    audio.append(new Int16Array(1600).fill(3));
    audio.append(new Int16Array(1600).fill(4));
    audio.dropFrames();
    expect(joined(audio.slice(0, 3200))).toEqual(Int16Array.from({ length: 3200 }, (_, i) => (i < 1600 ? 3 : 4)));
    const wav = audio.wav()!;
    audio.dropFrames();
    expect(audio.slice(0, 3200)).toEqual([]);
    expect(audio.sampleCount).toBe(3200);
    expect(audio.wav()).toBe(wav);
    expect(wav.size).toBe(44 + 6400);
  });

  it('drops its frames once the WAV is kept on disk, and then never builds an empty WAV from nothing', () => {
    const audio = new RecordedAudio();
    audio.append(new Int16Array(1600).fill(5));
    audio.dropFrames({ keptOnDisk: true });
    expect(audio.sampleCount).toBe(1600);
    expect(audio.wavPieces()).toBeNull();
    expect(audio.wav()).toBeNull();
  });

  it('keeps every sample exactly across the blocks it copies frames into', async () => {
    // Blocks of 1000 samples: frames of 1600 (and an odd one) straddle their ends.
    const audio = new RecordedAudio(1000);
    const frames = [1600, 1600, 7, 1600, 0, 1393].map((n, f) => Int16Array.from({ length: n }, (_, i) => ((f * 7919 + i * 31) % 65536) - 32768));
    const ranges = frames.map((f) => audio.append(f));
    expect(ranges.map((r) => r.end - r.start)).toEqual([1600, 1600, 7, 1600, 0, 1393]);
    const all = joined(frames);
    expect(audio.sampleCount).toBe(all.length);
    for (const [start, end] of [[0, all.length], [999, 1001], [1500, 3300], [3207, 4807], [all.length - 5, all.length + 10]]) {
      expect(joined(audio.slice(start, end))).toEqual(all.subarray(start, Math.min(end, all.length)));
    }
    expect(audio.wavBytes(ranges[1])).toEqual(encodeWavBytes([frames[1]]));
    const pieces = audio.wavPieces()!;
    expect(Buffer.concat(pieces).equals(Buffer.from(encodeWavBytes(frames)))).toBe(true);
    const wav = new Uint8Array(await audio.wav()!.arrayBuffer());
    audio.dropFrames();
    expect(audio.wavPieces()).toBeNull();
    expect(Buffer.from(wav).equals(Buffer.from(encodeWavBytes(frames)))).toBe(true);
    // The WAV made before the blocks were freed keeps its bytes.
    expect(new Uint8Array(await audio.wav()!.arrayBuffer())).toEqual(wav);
  });
});
