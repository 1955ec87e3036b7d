// The recorder controller: its transition table, start, pause and resume, the live socket and the
// end of capture. (Offline mode, discard, exit and the save hand-over: controllerSessions.test.ts.)
import { describe, expect, it, vi } from 'vitest';

import {
  ctrl,
  engine,
  f,
  flush,
  installControllerHarness,
  keptPath,
  setup,
  setWarmup,
  startLive,
  store,
  transcribed,
} from '../../testing/controllerHarness';
import { FakeSocket, finalResult, interimResult } from '../../testing/recorderFakes';
import { useRecordingStore, type RecordingStatus } from '../state/recordingStore';
import { CONNECTION_LOST_NOTICE, LANGUAGE_FALLBACK_NOTICE, LIVE_UNAVAILABLE_NOTICE } from '../transcription/liveTranscription';
import { OFFLINE_FALLBACK_NOTICE } from '../transcription/offlineTranscription';
import {
  defaultRecordingTitle,
  MIC_BLOCKED_TEXT,
  NO_MICROPHONE_TEXT,
  RecordingController,
} from './controller';

installControllerHarness();

describe('transition table', () => {
  const statuses: RecordingStatus[] = ['idle', 'connecting', 'recording', 'paused', 'stopping', 'reviewing', 'finalizing'];
  const actions = {
    start: (c: RecordingController) => void c.start(),
    pause: (c: RecordingController) => c.pause(),
    resume: (c: RecordingController) => void c.resume(),
    stop: (c: RecordingController) => void c.stop(),
  };
  type Table = Record<keyof typeof actions, Partial<Record<RecordingStatus, RecordingStatus>>>;
  // At once; a resume reconnects the socket first.
  const allowed: Table = {
    start: { idle: 'connecting' },
    pause: { recording: 'paused' },
    resume: {},
    stop: { recording: 'stopping', paused: 'stopping' },
  };
  const settled: Table = {
    start: { idle: 'recording' },
    pause: { recording: 'paused' },
    resume: { paused: 'recording' },
    stop: { recording: 'reviewing', paused: 'reviewing' },
  };
  const cases = (Object.keys(actions) as (keyof typeof actions)[]).flatMap((a) => statuses.map((s) => [a, s] as const));

  it.each(cases)('%s from %s', async (action, from) => {
    useRecordingStore.setState({ status: from });
    actions[action](ctrl);
    expect(store().status).toBe(allowed[action][from] ?? from);
    // A refused action stays refused once everything it could have started has settled.
    for (let i = 0; i < 5; i++) {
      await flush();
      FakeSocket.all.filter((s) => s.readyState === 0).forEach((s) => s.open());
    }
    expect(store().status).toBe(settled[action][from] ?? from);
  });
});

describe('start', () => {
  it('opens the live socket, records, sends every frame and shows the results', async () => {
    const s = await startLive();
    expect(store().status).toBe('recording');
    expect(s.protocols).toEqual(['bearer', 'K1']);
    expect(s.language).toBe('en');
    expect(f.log.sessions).toEqual([expect.stringMatching(/^[0-9a-f-]{36}$/)]);
    await flush();
    expect(f.log.notifications).toEqual([['Recording started', 'Live transcription is active.']]);

    engine.frames(3);
    expect(s.binaries.map((b) => b.byteLength)).toEqual([3200, 3200, 3200]);
    s.message(interimResult('hello'));
    expect(store().interimText).toBe('hello');
    s.message(finalResult('Hello there.', 0.1, 0.9));
    expect(store()).toMatchObject({ finalText: 'Hello there.', interimText: '', segments: [{ text: 'Hello there.', start: 0.1, end: 1 }] });
  });

  it.each([
    ['NotFoundError', NO_MICROPHONE_TEXT, false],
    ['DevicesNotFoundError', NO_MICROPHONE_TEXT, false],
    ['NotAllowedError', MIC_BLOCKED_TEXT, true],
    ['AbortError', MIC_BLOCKED_TEXT, true],
  ])('a microphone refusal %s ends idle with its text and nothing running', async (name, text, blocked) => {
    engine.accessError = new DOMException('x', name);
    await ctrl.start();
    expect(store()).toMatchObject({ status: 'idle', error: text, micBlocked: blocked });
    expect(engine.running).toBe(false);
    expect(engine.stops).toBe(1);
    expect(FakeSocket.all).toHaveLength(0);
    expect(f.log.tokens).toBe(0);
  });

  it('an audio context failure shows its own message and closes the socket', async () => {
    engine.startError = new Error('The audio context could not start');
    const s = await startLive();
    expect(store()).toMatchObject({ status: 'idle', error: 'The audio context could not start', micBlocked: false });
    expect(s.readyState).toBe(3);
  });

  it('does nothing but bring the main window forward without a session or with storage set-up pending', async () => {
    setup({ session: () => ({ user: null, token: null }) });
    await ctrl.start();
    setup({ needsStorageSetup: () => true });
    await ctrl.start();
    expect(store().status).toBe('idle');
    expect(f.deps.showMainWindow).toHaveBeenCalled();
    expect(FakeSocket.all).toHaveLength(0);
  });

  it('shows the main window when the microphone permission is not granted yet', async () => {
    engine.permission = 'prompt';
    await startLive();
    expect(f.deps.showMainWindow).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the recogniser warms up', () => null, OFFLINE_FALLBACK_NOTICE, true, 'Offline — transcribing on this device.'],
    [
      'the recogniser is missing too',
      () => {
        throw 'The offline transcription model is missing';
      },
      LIVE_UNAVAILABLE_NOTICE,
      false,
      'Live transcription is active.',
    ],
  ])('without a credential records offline when %s', async (_n, warm, notice, offline, body) => {
    setup({
      getStreamingToken: async () => {
        throw new Error('500');
      },
    });
    setWarmup(warm);
    await ctrl.start();
    await flush();
    expect(store()).toMatchObject({ status: 'recording', transcriptNotice: notice });
    expect(f.log.notifications).toEqual([['Recording started', body]]);
    // Offline mode transcribes as it records; either way nothing went to a socket, so the stop
    // transcribes the whole recording on the device (once the recogniser is there).
    engine.frames(30);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(transcribed.map((t) => t.samples)).toEqual(offline ? [48_000] : []);
    engine.frames(12);
    setWarmup(() => null);
    await ctrl.stop();
    expect(transcribed.map((t) => t.samples)).toEqual(offline ? [48_000, 67_200] : [67_200]);
  });

  it('a refused German socket falls back to multi with the notice; a later reconnect tries multi only', async () => {
    f.setLanguage('german');
    const first = await startLive((s) => (s.language === 'de' ? s.drop(1008, 'unsupported') : s.open()));
    expect(FakeSocket.all.map((s) => s.language)).toEqual(['de', 'multi']);
    expect(store().transcriptNotice).toBe(LANGUAGE_FALLBACK_NOTICE);

    first.drop(1011);
    ctrl.pause();
    const resumed = ctrl.resume();
    await flush();
    FakeSocket.last().open();
    await resumed;
    expect(FakeSocket.all.map((s) => s.language)).toEqual(['de', 'multi', 'multi']);
  });

  it('no candidate opening means the unavailable notice and offline mode', async () => {
    f.setLanguage('german');
    await startLive((s) => s.error());
    expect(store().transcriptNotice).toBe(OFFLINE_FALLBACK_NOTICE);
    await flush();
    expect(f.log.notifications).toEqual([['Recording started', 'Offline — transcribing on this device.']]);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it('a discard while the credential is on its way leaves start quietly; a socket that opens later is closed', async () => {
    let giveKey!: (k: { key: string }) => void;
    setup({ getStreamingToken: () => new Promise((r) => (giveKey = r)) });
    const started = ctrl.start();
    await flush();
    expect(store().status).toBe('connecting');
    await ctrl.discard();
    giveKey({ key: 'late' });
    await flush();
    expect(FakeSocket.all).toHaveLength(0);
    await started;
    expect(store().status).toBe('idle');
    expect(engine.running).toBe(false);

    // Same, with the discard while the socket is opening.
    const again = ctrl.start();
    await flush();
    giveKey({ key: 'K' });
    await flush();
    const s = FakeSocket.last();
    await ctrl.discard();
    s.open();
    await again;
    expect(s.readyState).toBe(3);
    expect(store().status).toBe('idle');
    expect(engine.running).toBe(false);
    expect(f.log.notifications).toEqual([]);
  });
});

describe('pause, resume and the live socket', () => {
  it('sends two keep-alives in a 20 s pause and no frame; the duration leaves the pause out', async () => {
    const s = await startLive();
    vi.advanceTimersByTime(6_000);
    engine.frames(60);
    ctrl.pause();
    engine.frames(10);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(s.texts).toEqual(['{"type":"KeepAlive"}', '{"type":"KeepAlive"}']);
    await ctrl.resume();
    expect(f.log.tokens).toBe(1);
    await vi.advanceTimersByTimeAsync(3_000);
    engine.frames(30);
    expect(store().durationSeconds).toBe(9);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.texts).toHaveLength(2);
    const stopped = ctrl.stop();
    s.drop(1000);
    await stopped;
    expect(store().status).toBe('reviewing');
    expect(f.log.keptWav!.length).toBe(44 + 90 * 3200);
    expect(s.binaries).toHaveLength(90);
    expect(store().audioLevels.at(-1)).toBeGreaterThan(0);
  });

  it('a drop while recording shows the notice; unsent frames form ranges; the reconnect shifts its results', async () => {
    const s = await startLive();
    engine.frames(10);
    s.drop(1006);
    expect(store().transcriptNotice).toBe(CONNECTION_LOST_NOTICE);
    engine.frames(12);
    ctrl.pause();
    const resumed = ctrl.resume();
    const resumed2 = ctrl.resume();
    await flush();
    FakeSocket.last().open();
    await Promise.all([resumed, resumed2]);
    expect(f.log.tokens).toBe(2);
    expect(FakeSocket.all).toHaveLength(2);
    expect(store().transcriptNotice).toBeNull();
    engine.frames(5);
    // The second socket opened after 2.2 s of audio: its clock starts there.
    FakeSocket.last().message(finalResult('After the gap.', 0.5, 1));
    expect(store().segments.at(-1)).toEqual({ text: 'After the gap.', start: 2.7, end: 3.7 });
    FakeSocket.last().drop(1006);
    engine.frames(10);
    // At stop the two unsent ranges are transcribed on the device, each from where it began.
    await ctrl.stop();
    expect(transcribed.map((t) => t.samples)).toEqual([19_200, 16_000]);
    expect(store().segments.filter((s) => s.text.startsWith('heard')).map((s) => s.start)).toEqual([1.5, 3.2]);
  });

  it('a drop while paused sets no notice', async () => {
    const s = await startLive();
    ctrl.pause();
    s.drop(1006);
    expect(store().transcriptNotice).toBeNull();
  });

  it('at stop sends CloseStream, keeps results until the close and waits at most 2.5 s', async () => {
    const s = await startLive();
    engine.frames(20);
    const stopped = ctrl.stop();
    expect(store().status).toBe('stopping');
    expect(s.texts).toEqual(['{"type":"CloseStream"}']);
    s.message(finalResult('Last words.', 1, 1));
    await vi.advanceTimersByTimeAsync(2_499);
    expect(store().status).toBe('stopping');
    await vi.advanceTimersByTimeAsync(1);
    await stopped;
    expect(s.readyState).toBe(3);
    // The preview plays the WAV kept on disk: no copy of the audio is made for it.
    expect(store()).toMatchObject({ status: 'reviewing', finalText: 'Last words.', previewFile: keptPath(ctrl.inspect().sessionId), previewUrl: null });
    expect(URL.createObjectURL).not.toHaveBeenCalled();
    // The frames it let go are handed back at once: the page sits idle in review.
    expect(f.deps.collectGarbage).toHaveBeenCalledTimes(1);
    expect(f.deps.hideFloater).toHaveBeenCalled();
    expect(transcribed).toEqual([]);
  });

  it('a discard during the close wait ends idle, never reviewing', async () => {
    await startLive();
    engine.frames(20);
    const stopped = ctrl.stop();
    await ctrl.discard();
    await vi.advanceTimersByTimeAsync(3_000);
    await stopped;
    expect(store().status).toBe('idle');
    // Nothing of the discarded end of capture is left to block the next session's.
    const s = await startLive();
    const again = ctrl.stop();
    s.drop(1000);
    await again;
    expect(store().status).toBe('reviewing');
  });

  it.each([
    [9, 0],
    [10, 1],
  ])('a gap of %i frames is transcribed on the device %i time(s), merged in time order', async (frames, calls) => {
    const s = await startLive();
    engine.frames(20);
    s.message(finalResult('Before.', 0.2, 1));
    s.drop(1006);
    engine.frames(frames);
    s.readyState = 3;
    await ctrl.stop();
    expect(transcribed.map((t) => t.samples)).toEqual(calls ? [16_000] : []);
    if (calls) {
      expect(transcribed[0].headers).toEqual({ 'x-language': 'en', 'x-prompt': 'This is a work meeting transcript.' });
      expect(store().segments).toEqual([
        { text: 'Before.', start: 0.2, end: 1.2 },
        { text: 'heard 16000', start: 2.5, end: 3 },
      ]);
      expect(store().finalText).toBe('Before. heard 16000');
    }
    expect(store().status).toBe('reviewing');
  });
});

describe('defaultRecordingTitle', () => {
  it('formats the local date and time with the short month', () => {
    const title = defaultRecordingTitle(new Date(2024, 11, 14, 19, 5), 'en-US');
    expect(title.replace(/\s/g, ' ')).toBe('Meeting - Dec 14, 7:05 PM');
  });
});
