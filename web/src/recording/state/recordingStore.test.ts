import { beforeEach, describe, expect, it, vi } from 'vitest';

import { FINAL_PART_CHARS } from './finalParts';
import { useRecordingStore, type SessionAttachment } from './recordingStore';

const store = () => useRecordingStore.getState();
const photo = (id: string): SessionAttachment => ({
  id,
  fileName: `${id}.png`,
  contentType: 'image/png',
  bytes: new Uint8Array(1),
  timestampSec: 0,
  previewUrl: `blob:${id}`,
});

describe('useRecordingStore', () => {
  beforeEach(() => {
    store().reset();
    store().setSaveFailure(null);
  });

  it('joins final texts with one blank and clears the interim text, with or without a segment', () => {
    store().setInterim('hel');
    store().appendFinal('Hello.', { text: 'Hello.', start: 0, end: 1 });
    expect([store().finalText, store().interimText]).toEqual(['Hello.', '']);
    store().setInterim('wor');
    store().appendFinal('World.');
    expect(store().finalText).toBe('Hello. World.');
    expect(store().interimText).toBe('');
    expect(store().segments).toEqual([{ text: 'Hello.', start: 0, end: 1 }]);
  });

  it('replaceSegments rebuilds the final text, also to empty', () => {
    store().setInterim('x');
    store().replaceSegments([{ text: 'a' }, { text: 'b', start: 2 }]);
    expect([store().finalText, store().interimText, store().segments.length]).toEqual(['a b', '', 2]);
    store().replaceSegments([]);
    expect(store().finalText).toBe('');
  });

  const sentence = (i: number) => `Sentence number ${i} of the live transcript, about sixty long.`;
  it.each([
    ['one text', ['Hello.']],
    ['empty texts', ['', 'a', '', 'b', '']],
    ['texts longer than a piece', ['x'.repeat(FINAL_PART_CHARS + 5), 'y', 'z'.repeat(2 * FINAL_PART_CHARS)]],
    ['an hour of results', Array.from({ length: 1_200 }, (_, i) => sentence(i))],
  ])('the pieces joined are the final text (%s), results one by one or replaced at once', (_, texts) => {
    store().reset();
    const seen: string[][] = [];
    for (const text of texts) {
      store().appendFinal(text, { text });
      seen.push(store().finalParts);
    }
    expect(store().finalParts.join(' ')).toBe(store().finalText);
    // A piece that is full is never written again: only the last one grows.
    for (let k = 1; k < seen.length; k++) expect(seen[k].slice(0, seen[k - 1].length - 1)).toEqual(seen[k - 1].slice(0, -1));
    const longest = Math.max(...texts.map((t) => t.length));
    expect(Math.max(...store().finalParts.map((p) => p.length))).toBeLessThanOrEqual(Math.max(longest, FINAL_PART_CHARS + longest + 1));
    expect(store().finalParts.length).toBeGreaterThanOrEqual(Math.floor(store().finalText.length / (FINAL_PART_CHARS + longest + 1)));

    store().replaceSegments(texts.map((text) => ({ text })));
    expect(store().finalText).toBe(texts.join(' '));
    expect(store().finalParts.join(' ')).toBe(store().finalText);
  });

  it('keeps the last 200 levels', () => {
    for (let i = 0; i < 201; i++) store().pushAudioLevel(i / 1000);
    expect(store().audioLevels).toHaveLength(200);
    expect(store().audioLevels[0]).toBe(0.001);
    expect(store().audioLevels[199]).toBe(0.2);
  });

  it('reset clears everything but the save failure and revokes photo previews, not the recording preview', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    useRecordingStore.setState({
      status: 'reviewing',
      finalText: 'x',
      transcriptNotice: 'n',
      processingMessage: 'p',
      error: 'e',
      micBlocked: true,
      durationSeconds: 9,
      previewUrl: 'blob:wav',
      audioLevels: [1],
      segments: [{ text: 'x' }],
    });
    store().addSessionAttachment(photo('a'));
    store().setSaveFailure({ recordingName: 'M', message: 'no' });
    store().reset();
    const s = store();
    expect(s).toMatchObject({
      status: 'idle',
      finalText: '',
      transcriptNotice: null,
      processingMessage: null,
      error: null,
      micBlocked: false,
      durationSeconds: 0,
      previewUrl: null,
      audioLevels: [],
      segments: [],
      sessionAttachments: [],
      saveFailure: { recordingName: 'M', message: 'no' },
    });
    expect(revoke.mock.calls).toEqual([['blob:a']]);
  });

  it('removes one photo by id; an unknown id changes nothing', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    store().addSessionAttachment(photo('a'));
    store().addSessionAttachment(photo('b'));
    const before = store().sessionAttachments;
    store().removeSessionAttachment('zzz');
    expect(store().sessionAttachments).toBe(before);
    store().removeSessionAttachment('a');
    expect(store().sessionAttachments.map((p) => p.id)).toEqual(['b']);
    store().clearSessionAttachments();
    expect(store().sessionAttachments).toEqual([]);
    expect(revoke.mock.calls).toEqual([['blob:a'], ['blob:b']]);
  });

  it('sets the error and the blocked flag together', () => {
    store().setError('blocked', true);
    expect([store().error, store().micBlocked]).toEqual(['blocked', true]);
    store().setError('other');
    expect(store().micBlocked).toBe(false);
  });
});
