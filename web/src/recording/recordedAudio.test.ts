// A session's audio: frames kept in order, and let go once the WAV file holds them.
import { describe, expect, it } from 'vitest';

import { RecordedAudio } from './recordedAudio';

describe('RecordedAudio', () => {
  it('drops its frames only once the WAV exists, keeping the count and the WAV', async () => {
    const audio = new RecordedAudio();
    audio.append(new Int16Array(1600).fill(3));
    audio.append(new Int16Array(1600).fill(4));
    audio.dropFrames();
    expect(audio.slice(0, 3200)).toHaveLength(2);
    const wav = audio.wav()!;
    audio.dropFrames();
    expect(audio.slice(0, 3200)).toEqual([]);
    expect(audio.sampleCount).toBe(3200);
    expect(audio.wav()).toBe(wav);
    expect(wav.size).toBe(44 + 6400);
  });
});
