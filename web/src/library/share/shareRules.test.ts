import { describe, expect, it } from 'vitest';

import { addAddress, allowedAddresses, audioSaveName, isEmailAddress, shareFailureText, shareTranscriptText } from './shareRules';

describe('share rules', () => {
  it.each([
    ['ann@example.com', true],
    ['  ann@example.com ', true],
    ['ann@example', false],
    ['ann example@x.com', false],
    ['a@@b.c', false],
    ['@b.c', false],
  ])('isEmailAddress(%j) is %j', (text, ok) => {
    expect(isEmailAddress(text)).toBe(ok);
  });

  it('adds newest first, refuses bad and repeated addresses, ignores blanks', () => {
    expect(addAddress(['b@x.io'], ' a@x.io ')).toEqual({ addresses: ['a@x.io', 'b@x.io'] });
    expect(addAddress(['a@x.io'], 'a@x.io')?.error).toBe('Email already added');
    expect(addAddress([], 'nope')?.error).toBe('Invalid email address');
    expect(addAddress([], '   ')).toBeNull();
  });

  it.each([
    [true, ['a@x.io'], 'me@x.io', []],
    [false, ['a@x.io'], 'me@x.io', ['a@x.io', 'me@x.io']],
    [false, ['me@x.io'], 'me@x.io', ['me@x.io']],
    [false, ['a@x.io'], '', ['a@x.io']],
  ])('public %j, typed %j, own %j -> %j', (isPublic, typed, own, expected) => {
    expect(allowedAddresses(isPublic, typed, own)).toEqual(expected);
  });

  it.each([
    ['Q3 review', 'Q3_review.wav'],
    ['???', '___.wav'],
    ['', 'recording.wav'],
    [undefined, 'recording.wav'],
  ])('saves %j as %j', (name, saved) => {
    expect(audioSaveName(name)).toBe(saved);
  });

  it('maps "unable to download" by where the recording lives', () => {
    expect(shareFailureText('Unable to download file', true)).toBe('Please connect to your drive to share recording.');
    expect(shareFailureText('UNABLE TO DOWNLOAD', false)).toBe('Resource not connected');
    expect(shareFailureText('Quota exceeded', true)).toBe('Quota exceeded');
  });

  it('sends the transcript part only with content, keys in order', () => {
    expect(shareTranscriptText({ segments: [], summary: '  ', actionItems: [] })).toBeNull();
    const text = shareTranscriptText({
      originalLanguage: 'es',
      actionItems: ['x'],
      summary: ' S ',
      segments: [{ text: 'hi' }],
      summaryEn: 'E',
      actionItemsEn: [],
    });
    expect(text).toBe('{"segments":[{"text":"hi"}],"summary":"S","action_items":["x"],"summary_en":"E","original_language":"es"}');
  });
});
