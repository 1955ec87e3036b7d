import { describe, expect, it } from 'vitest';

import {
  attachmentLabel,
  formatPlaybackTime,
  formatRecordingDate,
  isNonEnglishLanguage,
  mergeSpeakerRuns,
  previewText,
  runIsCurrent,
  skipTo,
  transcriptCopyText,
} from './cardRules';
import { progressForStatus, refineStageLabel } from './refineRules';

describe('times and labels', () => {
  it.each([
    [-3, '0:00'],
    [Number.NaN, '0:00'],
    [undefined, '0:00'],
    [7, '0:07'],
    [750, '12:30'],
    [4502, '75:02'],
    [3599.9, '59:59'],
  ])('formatPlaybackTime(%j) is %j', (input, expected) => {
    expect(formatPlaybackTime(input)).toBe(expected);
  });

  it('formats a parsed date in en-US and keeps an unparsable text', () => {
    expect(formatRecordingDate('2026-12-14T18:51:00')).toBe('Mon, Dec 14, 2026 · 6:51 PM');
    expect(formatRecordingDate('yesterday')).toBe('yesterday');
  });

  it.each([
    [{ file_name: 'slides.pdf', content_type: 'application/pdf' }, 'slides.pdf'],
    [{ file_name: '', content_type: 'application/pdf' }, 'PDF'],
    [{ file_name: '', content_type: 'image/png' }, 'Image'],
    [{ file_name: '', content_type: 'text/plain' }, 'File'],
  ])('attachment %j is labelled %j', (attachment, label) => {
    expect(attachmentLabel(attachment)).toBe(label);
  });

  it.each([
    ['English', false],
    ['en', false],
    [' EN ', false],
    ['', false],
    [null, false],
    ['spanish', true],
  ])('isNonEnglishLanguage(%j) is %j', (value, expected) => {
    expect(isNonEnglishLanguage(value)).toBe(expected);
  });

});

describe('speaker runs and previews', () => {
  it('A, A, B, A give three runs; the joined run takes the last end', () => {
    const runs = mergeSpeakerRuns([
      { start: 0, end: 1, speaker: 'A', text: 'one' },
      { start: 1, end: 2, speaker: 'A', text: 'two' },
      { start: 2, end: 3, speaker: 'B', text: 'three' },
      { start: 3, end: 4, speaker: 'A', text: 'four' },
    ]);
    expect(runs).toEqual([
      { start: 0, end: 2, label: 'A', text: 'one two' },
      { start: 2, end: 3, label: 'B', text: 'three' },
      { start: 3, end: 4, label: 'A', text: 'four' },
    ]);
  });

  it('segments without a text speaker never merge', () => {
    const runs = mergeSpeakerRuns([
      { speaker: null, text: 'a' },
      { speaker: null, text: 'b' },
      { text: 'c' },
      { speaker: 1, text: 'd' },
      { speaker: 1, text: 'e' },
    ]);
    expect(runs.map((r) => r.label)).toEqual([undefined, undefined, undefined, '1', '1']);
  });

  it('previews 150 characters whole and cuts 151', () => {
    const exact = 'x'.repeat(150);
    expect(previewText(exact)).toBe(exact);
    expect(previewText(`${'y'.repeat(149)} z`)).toBe(`${'y'.repeat(149)}...`);
  });

  it('copies speakers only when shown', () => {
    const segs = [
      { speaker: 'A', text: 'hi' },
      { speaker: null, text: 'there' },
    ];
    expect(transcriptCopyText(segs, false)).toBe('A: hi\n\nthere');
    expect(transcriptCopyText(segs, true)).toBe('hi\n\nthere');
  });


  it('skips stay inside the audio and the current run is found', () => {
    expect(skipTo(4, -10, 60)).toBe(0);
    expect(skipTo(55, 10, 60)).toBe(60);
    expect(runIsCurrent({ text: '', end: 5 }, 0)).toBe(true);
    expect(runIsCurrent({ text: '', start: 2, end: 5 }, 5)).toBe(false);
    expect(runIsCurrent({ text: '', start: 2 }, 1e6)).toBe(true);
  });
});

describe('refine banner', () => {
  it.each([
    ['uploading', 'Uploading audio file...'],
    ['queued', 'Waiting for the server...'],
    ['diarizing', 'Analyzing voices & speakers...'],
    ['complete', 'Done!'],
    ['exploding', 'Working...'],
  ])('%s reads %j', (stage, label) => {
    expect(refineStageLabel(stage)).toBe(label);
  });

  it.each([
    ['queued', 50],
    ['diarizing', 55],
    ['summarizing', 70],
    ['translating', 85],
    ['mystery', 50],
  ])('a poll answered %s gives %i %%', (status, pct) => {
    expect(progressForStatus(status)).toBe(pct);
  });
});
