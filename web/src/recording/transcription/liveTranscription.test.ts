import { afterEach, describe, expect, it, vi } from 'vitest';

import { toStreamingLanguageCode } from '../../lib/languages';
import { FakeSocket, finalResult, interimResult } from '../../testing/recorderFakes';
import type { SampleRange } from '../audio/recordedAudio';
import { buildStreamingUrl, languageCandidates, markUnsentRange, openSocket, parseStreamingResult } from './liveTranscription';

describe('streaming endpoint', () => {
  it('puts the query in its fixed order and no credential in the URL', () => {
    expect(buildStreamingUrl('de', 'wss://stt.example/v1/listen')).toBe(
      'wss://stt.example/v1/listen?model=nova-3&language=de&punctuate=true&smart_format=true&interim_results=true' +
        '&vad_events=false&endpointing=10&encoding=linear16&sample_rate=16000&channels=1',
    );
    expect(buildStreamingUrl('zh-HK', 'ws://127.0.0.1:1/v1/listen')).toContain('language=zh-HK&');
  });

  it.each([
    ['english', ['en']],
    ['german', ['de', 'multi']],
    ['cantonese', ['zh-HK', 'multi']],
    ['welsh', ['multi']],
  ])('the user language %s tries %j', (name, expected) => {
    expect(languageCandidates(toStreamingLanguageCode(name))).toEqual(expected);
  });

  it.each([
    ['en', ['en']],
    ['en-GB', ['en-GB']],
    ['multi', ['multi']],
    ['de', ['de', 'multi']],
    ['zh-HK', ['zh-HK', 'multi']],
  ])('language candidates of %s', (code, expected) => {
    expect(languageCandidates(code as string)).toEqual(expected);
  });
});

describe('unsent ranges', () => {
  it('extends the last range only when frames follow each other', () => {
    const ranges: SampleRange[] = [];
    markUnsentRange(ranges, 0, 1600);
    markUnsentRange(ranges, 1600, 3200);
    markUnsentRange(ranges, 8000, 9600);
    markUnsentRange(ranges, 9600, 11200);
    expect(ranges).toEqual([
      { start: 0, end: 3200 },
      { start: 8000, end: 11200 },
    ]);
  });
});

describe('parseStreamingResult', () => {
  it.each([
    ['final with times', finalResult('Hello there.', 1.5, 2), 0, { final: true, text: 'Hello there.', segment: { text: 'Hello there.', start: 1.5, end: 3.5 } }],
    ['final without start', finalResult('Hi.'), 0, { final: true, text: 'Hi.', segment: { text: 'Hi.' } }],
    ['final without duration', finalResult('Hi.', 2), 0, { final: true, text: 'Hi.', segment: { text: 'Hi.', start: 2 } }],
    ['final shifted by the audio before this socket', finalResult('Later.', 1, 0.5), 12.5, { final: true, text: 'Later.', segment: { text: 'Later.', start: 13.5, end: 14 } }],
    ['interim', interimResult('hel'), 0, { final: false, text: 'hel' }],
    ['empty transcript', finalResult(''), 0, null],
    ['no alternatives', { type: 'Metadata', channel: {} }, 0, null],
    ['not JSON', 'nope{', 0, null],
    ['JSON null', 'null', 0, null],
  ])('%s', (_name, message, offset, expected) => {
    const data = typeof message === 'string' ? message : JSON.stringify(message);
    expect(parseStreamingResult(data, offset)).toEqual(expected);
  });

  it('ignores binary messages', () => {
    expect(parseStreamingResult(new ArrayBuffer(4))).toBeNull();
  });
});

describe('openSocket', () => {
  afterEach(() => {
    FakeSocket.all = [];
    vi.useRealTimers();
  });
  const open = (timeoutMs?: number) => openSocket('ws://x/v1/listen?language=en', 'KEY-1', { create: FakeSocket.create, timeoutMs });

  it('sends the key only as the second sub-protocol and resolves once open', async () => {
    const pending = open();
    const s = FakeSocket.last();
    expect(s.protocols).toEqual(['bearer', 'KEY-1']);
    expect(s.url).not.toContain('KEY-1');
    s.open();
    await expect(pending).resolves.toBe(s);
    expect(s.onopen).toBeNull();
  });

  it.each([
    ['an error before the open', (s: FakeSocket) => s.error(), 'websocket connection failed'],
    ['a close before the open', (s: FakeSocket) => s.drop(1006), 'The transcription service refused the connection (code 1006)'],
    ['a close with a reason', (s: FakeSocket) => s.drop(4008, 'bad language'), 'The transcription service refused the connection (code 4008: bad language)'],
  ])('fails on %s, and only the first outcome counts', async (_name, act, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const pending = open();
    const s = FakeSocket.last();
    act(s);
    s.open();
    await expect(pending).rejects.toThrow(text);
  });

  it('times out after 10 s and closes the attempt; a late open changes nothing', async () => {
    vi.useFakeTimers();
    const pending = open();
    const s = FakeSocket.last();
    const outcome = pending.then(
      () => 'opened',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(9_999);
    s.open();
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('opened');

    const late = expect(open()).rejects.toThrow('timed out connecting to the transcription service');
    const t = FakeSocket.last();
    await vi.advanceTimersByTimeAsync(10_000);
    await late;
    expect(t.readyState).toBe(3);
  });
});
