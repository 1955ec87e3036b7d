import { afterEach, describe, expect, it } from 'vitest';

import { installShellDouble } from '../../shell/double';
import type { TranscriptSegment } from '../state/recordingStore';
import {
  findQuietestWindow,
  mergeOfflineSegments,
  processingText,
  roundToHundredths,
  splitRangeAtQuietPoints,
  transcribeOffline,
} from './offlineTranscription';

/** A recording of `total` samples, loud everywhere except the quiet stretches given. */
function recording(total: number, quiet: { start: number; end: number; value?: number }[] = []) {
  const frames: Int16Array[] = [];
  for (let at = 0; at < total; at += 1600) frames.push(new Int16Array(Math.min(1600, total - at)).fill(8000));
  const slice = (start: number, end: number) => {
    const out = new Int16Array(end - start);
    for (let i = start; i < end; i++) {
      const q = quiet.find((r) => i >= r.start && i < r.end);
      out[i - start] = q ? (q.value ?? 0) : frames[Math.floor(i / 1600)][i % 1600];
    }
    return [out];
  };
  return slice;
}

describe('splitting long audio', () => {
  it.each([
    [4_880_000, 1],
    [4_880_001, 2],
    [9_600_000, 2],
  ])('%i samples make %i piece(s)', (total, count) => {
    const pieces = splitRangeAtQuietPoints({ start: 0, end: total }, recording(total));
    expect(pieces).toHaveLength(count);
    expect(pieces[0].start).toBe(0);
    expect(pieces.at(-1)!.end).toBe(total);
    for (let i = 1; i < pieces.length; i++) expect(pieces[i].start).toBe(pieces[i - 1].end);
  });

  it('cuts at the start of the quietest 0.2 s window near the 300 s target', () => {
    // Quiet window 12 windows after target - 5 s, plus a slightly louder one before it.
    const quietAt = 4_800_000 - 80_000 + 12 * 3200;
    const slice = recording(9_600_000, [
      { start: quietAt, end: quietAt + 3200, value: 3 },
      { start: quietAt - 6400, end: quietAt - 3200, value: 4 },
    ]);
    const pieces = splitRangeAtQuietPoints({ start: 0, end: 9_600_000 }, slice);
    expect(pieces).toEqual([
      { start: 0, end: quietAt },
      { start: quietAt, end: 9_600_000 },
    ]);
  });

  it('pure silence around the target cuts at the earliest window; cuts are relative to the range', () => {
    const start = 16_000;
    const slice = (a: number, b: number) => [new Int16Array(b - a)];
    expect(splitRangeAtQuietPoints({ start, end: start + 9_000_000 }, slice)[0]).toEqual({
      start,
      end: start + 4_800_000 - 80_000,
    });
  });

  it('findQuietestWindow: earliest of equal windows, 0 for one window or less, partial windows ignored', () => {
    const frames = [Int16Array.from([5, 5, 1, 1]), Int16Array.from([1, 1, 9, 9, 0])];
    expect(findQuietestWindow(frames, 2)).toBe(2);
    expect(findQuietestWindow([Int16Array.from([9, 9])], 2)).toBe(0);
    expect(findQuietestWindow([Int16Array.from([9, 9, 9, 0])], 3)).toBe(0);
  });

  it('processing texts', () => {
    expect(processingText(1, 1)).toBe('Transcribing on this device…');
    expect(processingText(2, 3)).toBe('Transcribing on this device… (2/3)');
  });
});

describe('transcribeOffline', () => {
  let restore = () => {};
  afterEach(() => restore());

  it('sends the WAV as the raw body with the language and prompt headers and shifts the segments', async () => {
    const shell = installShellDouble();
    restore = shell.restore;
    shell.handle('offline_whisper_transcribe', () => ({
      text: 'a b',
      segments: [
        { start: 1.234, end: 2.005, text: 'a' },
        { start: 0, end: 0.5, text: 'b' },
      ],
      duration_seconds: 3,
    }));
    const wav = new Uint8Array([1, 2, 3]);
    const r = await transcribeOffline(wav, { offset: 4_800_000 / 16_000, prompt: 'This is a work meeting transcript.' });
    expect(r.segments).toEqual([
      { text: 'a', start: 301.23, end: 302.01 },
      { text: 'b', start: 300, end: 300.5 },
    ]);
    const call = shell.callsTo('offline_whisper_transcribe')[0];
    expect(call.args).toBeInstanceOf(Uint8Array);
    expect(Array.from(call.args as Uint8Array)).toEqual([1, 2, 3]);
    expect(call.options?.headers).toEqual({ 'x-language': 'en', 'x-prompt': 'This is a work meeting transcript.' });

    await transcribeOffline(wav);
    expect(shell.callsTo('offline_whisper_transcribe')[1].options?.headers).toEqual({ 'x-language': 'en' });
  });

  // The recogniser's times run on its own window: silence added to audio under 1.1 s, and a last
  // segment that may end where its 30 s window ends. A pass's segments stay within its audio.
  it.each([
    ['inside', 20.3, 0, { start: 1.5, end: 4 }, { start: 1.5, end: 4 }],
    ['straddling the end', 20.3, 0, { start: 18, end: 30 }, { start: 18, end: 20.3 }],
    ['wholly past the end', 20.3, 0, { start: 25, end: 30 }, { start: 20.3, end: 20.3 }],
    ['in the silence added to 1 s of audio', 1, 0, { start: 0.4, end: 1.1 }, { start: 0.4, end: 1 }],
    ['straddling the end of a piece at 300 s', 20.3, 300, { start: 18, end: 30 }, { start: 318, end: 320.3 }],
  ])('a segment %s is held to the audio the pass covers', async (_what, seconds, offset, heard, kept) => {
    const shell = installShellDouble();
    restore = shell.restore;
    shell.handle('offline_whisper_transcribe', () => ({ text: 'x', segments: [{ ...heard, text: 'x' }], duration_seconds: Math.max(seconds, 1.1) }));
    const r = await transcribeOffline(new Uint8Array(44), { offset, seconds });
    expect(r.segments).toEqual([{ text: 'x', ...kept }]);
  });

  it.each([
    [301.234, 301.23],
    [0.125, 0.13],
    [-0.125, -0.12],
  ])('roundToHundredths(%s)', (x, y) => {
    expect(roundToHundredths(x)).toBe(y);
  });
});

describe('mergeOfflineSegments', () => {
  it('after a failed second piece keeps the live-pass segments of its span and replaces the first span', () => {
    const live1: TranscriptSegment = { text: 'live one', start: 10 };
    const live2: TranscriptSegment = { text: 'live two', start: 320 };
    const fromSocket: TranscriptSegment = { text: 'socket', start: 5 };
    const noStart: TranscriptSegment = { text: 'no start' };
    const fresh: TranscriptSegment[] = [
      { text: 'fresh one', start: 10 },
      { text: 'fresh zero', start: 0 },
    ];
    const merged = mergeOfflineSegments(
      [noStart, live1, fromSocket, live2],
      fresh,
      new Set([live1, live2]),
      [{ start: 4_800_000, end: 9_600_000 }],
    );
    expect(merged.map((s) => s.text)).toEqual(['no start', 'fresh zero', 'socket', 'fresh one', 'live two']);
  });

  it('keeps a kept segment before a new one at the same start', () => {
    const kept: TranscriptSegment = { text: 'kept', start: 3 };
    expect(mergeOfflineSegments([kept], [{ text: 'new', start: 3 }], new Set(), []).map((s) => s.text)).toEqual(['kept', 'new']);
  });
});
