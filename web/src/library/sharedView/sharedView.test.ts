import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installShellDouble, type ShellDouble } from '../../shell/double';
import { clampSkip, knownDuration, resolveSharedView, usableShareToken } from './sharedView';

const SEG = [0, 2, 'A', 'Top level words'];
const NESTED_SEG = { start: 0, end: 2, speaker: 'B', text: 'Nested words' };

describe('resolveSharedView', () => {
  let double: ShellDouble;
  beforeEach(() => {
    double = installShellDouble({ config: { devBuild: false } });
  });
  afterEach(() => double.restore());

  it.each([
    ['top level only', { transcript: [SEG] }, ['Top level words']],
    ['segments inside transcript_data', { transcript_data: { segments: [NESTED_SEG] } }, ['Nested words']],
    ['transcript inside transcript_data', { transcript_data: { transcript: [NESTED_SEG] } }, ['Nested words']],
    ['top level wins over nested', { transcript: [SEG], transcript_data: { segments: [NESTED_SEG] } }, ['Top level words']],
    ['a null top level falls through', { transcript: null, transcript_data: { segments: [NESTED_SEG] } }, ['Nested words']],
    ['the first present value is not a list: no transcript', { transcript_data: { segments: 'words', transcript: [NESTED_SEG] } }, []],
    ['transcript_data that is a list is ignored', { transcript_data: [NESTED_SEG] }, []],
  ])('transcript: %s', (_, answer, texts) => {
    expect(resolveSharedView(answer).segments.map((s) => s.text)).toEqual(texts);
  });

  it('reads the content fields from either place, the top level first, and cleans only the originals', () => {
    const share = resolveSharedView({
      summary: null,
      action_items: ['Top item', 7, '  '],
      transcript_data: { summary: '  Nested summary  ', action_items: ['Nested item'], summary_en: 'N/A', action_items_en: ['EN item', null] },
    });
    expect(share).toMatchObject({
      summary: 'Nested summary',
      items: ['Top item'],
      // The English summary is shown as it comes (a blank one is none); its items keep only texts.
      summaryEn: 'N/A',
      itemsEn: ['EN item'],
    });
    expect(resolveSharedView({ summary: 'No summary found.', action_items: 'Do it', summary_en: '  ', action_items_en: 'Do it' })).toMatchObject({
      summary: null,
      items: [],
      summaryEn: null,
      itemsEn: null,
    });
  });

  it('takes facts from the top level only, with fallbacks for missing or mistyped ones', () => {
    expect(resolveSharedView({ title: '  ', shared_by: '', created_at: 5, duration: '60', file_tags: 'a;;b;', transcript_data: { title: 'Nested' } })).toMatchObject({
      title: 'Shared Recording',
      sharedBy: null,
      createdAt: undefined,
      duration: 0,
      tags: ['a', 'b'],
    });
    expect(resolveSharedView({ title: 'Sync', shared_by: 'Ann', file_tags: ['x', '', 3, 'y'], transcript: [[0, 1, 'A', 'a'], [1, 2, 'B', 'b'], [2, 3, 'A', 'c']] })).toMatchObject({
      title: 'Sync',
      sharedBy: 'Ann',
      tags: ['x', 'y'],
      speakers: ['A', 'B'],
    });
    for (const answer of [null, 'text', [1, 2]]) expect(resolveSharedView(answer).title).toBe('Shared Recording');
  });

  it.each([
    ['https streaming link', { audio_streaming_url: 'https://cdn.example/a.wav', file_url: 'https://cdn.example/b.wav' }, 'https://cdn.example/a.wav'],
    ['file_url without a streaming link', { file_url: 'https://cdn.example/b.wav' }, 'https://cdn.example/b.wav'],
    ['an insecure streaming link counts as absent', { audio_streaming_url: 'http://cdn.example/a.wav', file_url: 'https://cdn.example/b.wav' }, 'https://cdn.example/b.wav'],
    ['plain http', { file_url: 'http://cdn.example/b.wav' }, null],
    ['loopback http outside development builds', { file_url: 'http://127.0.0.1:8787/a.wav' }, null],
    ['script', { file_url: 'javascript:alert(1)' }, null],
    ['data', { file_url: 'data:audio/wav;base64,AAAA' }, null],
    ['file', { file_url: 'file:///etc/passwd' }, null],
    ['not text', { audio_streaming_url: { href: 'https://cdn.example/a.wav' } }, null],
    ['neither', {}, null],
  ])('audio: %s', (_, answer, url) => {
    expect(resolveSharedView(answer).audioUrl).toBe(url);
  });

  it('keeps only attachments with a secure link; the rest are not counted', () => {
    const share = resolveSharedView({
      attachments: [
        { id: 1, url: 'https://cdn.example/p.png', file_name: 'Board', content_type: 'image/png', timestamp_sec: 65 },
        { id: 2, url: 'javascript:alert(1)', file_name: 'Evil', content_type: 'image/png' },
        { id: 3, url: 'http://cdn.example/q.pdf', content_type: 'application/pdf' },
        { id: 4, file_name: 'No link' },
        { id: 5, url: '' },
        'https://cdn.example/bare.png',
        { id: 6, url: 'https://cdn.example/n.bin', timestamp_sec: 'soon' },
      ],
    });
    expect(share.attachments).toEqual([
      { url: 'https://cdn.example/p.png', fileName: 'Board', contentType: 'image/png', timestampSec: 65 },
      { url: 'https://cdn.example/n.bin', fileName: '', contentType: '', timestampSec: 0 },
    ]);
    expect(resolveSharedView({ attachments: { url: 'https://cdn.example/p.png' } }).attachments).toEqual([]);
  });

  it('admits loopback http in development and test builds only', () => {
    double.restore();
    double = installShellDouble({ config: { devBuild: true } });
    const share = resolveSharedView({ file_url: 'http://127.0.0.1:8787/a.wav', attachments: [{ url: 'http://localhost:8787/p.png' }, { url: 'http://10.0.0.2/p.png' }] });
    expect(share.audioUrl).toBe('http://127.0.0.1:8787/a.wav');
    expect(share.attachments.map((a) => a.url)).toEqual(['http://localhost:8787/p.png']);
  });
});

describe('share tokens, durations and skips', () => {
  it.each([
    [undefined, ''],
    ['', ''],
    ['.', ''],
    ['..', ''],
    ['...', '...'],
    ['a b/c', 'a b/c'],
  ])('token %j is sent as %j', (token, usable) => {
    expect(usableShareToken(token)).toBe(usable);
  });

  it.each([
    [0, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [-5, 0],
    ['60', 0],
    [null, 0],
    [61.5, 61.5],
  ])('duration %s is known as %s', (value, known) => {
    expect(knownDuration(value)).toBe(known);
  });

  it.each([
    ['back at 4 s', 4, -10, 120, 0],
    ['forward near the end', 115, 10, 120, 120],
    ['forward in the middle', 30, 10, 120, 40],
    ['forward with no known total', 3, 10, 0, 0],
    ['forward with an infinite total', 3, 10, Number.POSITIVE_INFINITY, 0],
    ['from an unknown position', Number.NaN, 10, 120, 10],
  ])('skip %s', (_, current, step, total, landed) => {
    expect(clampSkip(current, step, total)).toBe(landed);
  });
});
