import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../shell/double';
import {
  defaultRecordingTitle,
  MIC_BLOCKED_TEXT,
  NO_MICROPHONE_TEXT,
  RecordingController,
  SAVE_UNAVAILABLE_TEXT,
} from './controller';
import {
  CONNECTION_LOST_NOTICE,
  LANGUAGE_FALLBACK_NOTICE,
  LIVE_UNAVAILABLE_NOTICE,
} from './liveTranscription';
import { OFFLINE_FALLBACK_NOTICE } from './offlineTranscription';
import type { RecorderDeps, SaveJob, SaveJobResult } from './recorderDeps';
import { useRecordingStore, type RecordingStatus } from './recordingStore';
import { FakeEngine, FakeSocket, finalResult, interimResult } from './testFakes';

const store = () => useRecordingStore.getState();
const flush = () => vi.advanceTimersByTimeAsync(0);
/** The WAV file behind the review's preview. */
const previewWav = () => vi.mocked(URL.createObjectURL).mock.calls.at(-1)![0] as Blob;

function fakeDeps(over: Partial<RecorderDeps> = {}) {
  const log = {
    notifications: [] as [string, string][],
    discarded: [] as number[],
    tokens: 0,
    sessions: [] as string[],
    jobs: [] as SaveJob[],
  };
  let language = 'english';
  const deps: RecorderDeps = {
    session: () => ({ user: { id: 'u1' }, token: 'session-token' }),
    needsStorageSetup: () => false,
    languageName: () => language,
    toStreamingLanguageCode: (n) => ({ english: 'en', german: 'de' })[n] ?? 'multi',
    streamingUrl: () => 'ws://stt.test/v1/listen',
    getStreamingToken: async () => ({ key: `K${++log.tokens}` }),
    registerStreamingSession: async (id) => void log.sessions.push(id),
    reportDiscardedRecordingTime: async (s) => void log.discarded.push(s),
    invalidateRecordings: vi.fn(),
    showMainWindow: vi.fn(async () => {}),
    hideFloater: vi.fn(async () => {}),
    hideFloaterIfMainVisible: vi.fn(async () => {}),
    showNotification: async (t, b) => void log.notifications.push([t, b]),
    errorMessage: (e, f) => (e instanceof Error && e.message) || f,
    runSaveJob: null,
    keepUnsaved: async (job) => {
      log.jobs.push(job);
      return '/home/user/Downloads/VevurIviru/Unsaved recordings/' + job.recordingId;
    },
    syncPendingRecordings: vi.fn(),
    createSocket: FakeSocket.create,
    ...over,
  };
  return { deps, log, setLanguage: (l: string) => (language = l) };
}

let shell: ShellDouble;
let engine: FakeEngine;
let ctrl: RecordingController;
let f: ReturnType<typeof fakeDeps>;
let warmup: () => unknown;
let transcribed: { samples: number; headers: Record<string, string> | undefined }[];

function setup(over: Partial<RecorderDeps> = {}) {
  f = fakeDeps(over);
  engine = new FakeEngine();
  ctrl = new RecordingController(f.deps, engine);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  URL.createObjectURL = vi.fn(() => 'blob:recording');
  URL.revokeObjectURL = vi.fn();
  FakeSocket.all = [];
  transcribed = [];
  warmup = () => null;
  shell = installShellDouble();
  shell.handle('offline_whisper_warmup', () => warmup());
  shell.handle('offline_whisper_transcribe', (body, options) => {
    const samples = ((body as Uint8Array).length - 44) / 2;
    transcribed.push({ samples, headers: options?.headers });
    return { text: `heard ${samples}`, segments: [{ start: 0.5, end: 1, text: `heard ${samples}` }], duration_seconds: samples / 16000 };
  });
  useRecordingStore.setState({ status: 'idle' });
  store().reset();
  setup();
});

afterEach(() => {
  shell.restore();
  vi.useRealTimers();
});

/** Starts a session whose sockets open as they are made (or as `answer` says per language). */
async function startLive(answer: (s: FakeSocket) => void = (s) => s.open()) {
  const started = ctrl.start();
  for (let i = 0; i < 5; i++) {
    await flush();
    const s = FakeSocket.last();
    if (s && s.readyState === 0) answer(s);
  }
  await started;
  return FakeSocket.last();
}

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
    warmup = warm;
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
    warmup = () => null;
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
    expect(previewWav().size).toBe(44 + 90 * 3200);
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
    expect(store()).toMatchObject({ status: 'reviewing', finalText: 'Last words.', previewUrl: 'blob:recording' });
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

describe('offline mode', () => {
  beforeEach(() => {
    setup({ getStreamingToken: async () => Promise.reject(new Error('offline')) });
  });

  it('transcribes new audio every 15 s, then the whole recording at stop in place of the live passes', async () => {
    await ctrl.start();
    engine.frames(150);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(transcribed.map((t) => t.samples)).toEqual([240_000]);
    expect(store().finalText).toBe('heard 240000');
    engine.frames(10);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(transcribed).toHaveLength(1); // less than 2 s new
    engine.frames(10);
    const messages: (string | null)[] = [];
    useRecordingStore.subscribe((s) => messages.push(s.processingMessage));
    await vi.advanceTimersByTimeAsync(15_000);
    expect(transcribed.map((t) => t.samples)).toEqual([240_000, 32_000]);
    await ctrl.stop();
    expect(transcribed.map((t) => t.samples)).toEqual([240_000, 32_000, 272_000]);
    expect(store().segments).toEqual([{ text: 'heard 272000', start: 0.5, end: 1 }]);
    expect(messages).toContain('Transcribing on this device…');
    expect(store().processingMessage).toBeNull();
  });

  it('a live pass answered after Stop adds nothing', async () => {
    let answer!: () => void;
    shell.handle('offline_whisper_transcribe', () => new Promise((r) => (answer = () => r({ text: 'late', segments: [{ start: 0, end: 1, text: 'late' }], duration_seconds: 3 }))));
    await ctrl.start();
    engine.frames(40);
    await vi.advanceTimersByTimeAsync(15_000);
    const stopped = ctrl.stop();
    await flush();
    answer();
    // The stop's own pass fails, so any segment a live pass had added would be kept.
    shell.handle('offline_whisper_transcribe', () => {
      throw 'offline transcription failed: boom';
    });
    await stopped;
    expect(store().segments).toEqual([]);
    expect(store().status).toBe('reviewing');
  });

  it('exit transcribes only the tail after the last live pass and saves under the default title', async () => {
    const jobs: SaveJob[] = [];
    setup({
      getStreamingToken: async () => Promise.reject(new Error('offline')),
      runSaveJob: async (job) => {
        jobs.push(job);
        return 'saved';
      },
    });
    await ctrl.start();
    engine.frames(150);
    await vi.advanceTimersByTimeAsync(15_000);
    engine.frames(30);
    await ctrl.saveForExit();
    expect(transcribed.map((t) => t.samples)).toEqual([240_000, 48_000]);
    expect(jobs).toHaveLength(1);
    expect(jobs[0].title).toMatch(/^Meeting - /);
    expect(jobs[0].segments.map((s) => s.text)).toEqual(['heard 240000', 'heard 48000']);
    expect(jobs[0].wav!.size).toBe(44 + 180 * 3200);
    expect(store().status).toBe('idle');
  });
});

describe('discard, exit and the hand-over', () => {
  it.each([
    [2_500, [2]],
    [400, []],
  ])('a discard after %i ms reports %j', async (ms, reported) => {
    await startLive();
    await vi.advanceTimersByTimeAsync(ms);
    await ctrl.discard();
    await flush();
    expect(f.log.discarded).toEqual(reported);
    expect(f.deps.invalidateRecordings).toHaveBeenCalledTimes(reported.length);
    expect(f.deps.hideFloaterIfMainVisible).toHaveBeenCalled();
    expect(store().status).toBe('idle');
    expect(engine.running).toBe(false);
  });

  it('a discard in review reports the duration fixed at the end of capture and revokes the preview', async () => {
    const s = await startLive();
    await vi.advanceTimersByTimeAsync(4_300);
    engine.frames(43);
    const stopped = ctrl.stop();
    s.drop(1000);
    await stopped;
    store().setDuration(0);
    await ctrl.discard();
    await flush();
    expect(f.log.discarded).toEqual([4]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:recording');
  });

  it('without a save pipeline the reviewed session is kept, never released', async () => {
    const s = await startLive();
    engine.frames(5);
    const stopped = ctrl.stop();
    s.drop(1000);
    await stopped;
    ctrl.saveInBackground('Mine');
    expect(await ctrl.save('Mine')).toBe(false);
    expect(store()).toMatchObject({ status: 'reviewing', error: SAVE_UNAVAILABLE_TEXT });
    // Still all there: the exit keeps it on this device.
    await ctrl.saveForExit();
    expect(f.log.jobs[0].wav!.size).toBe(44 + 5 * 3200);
  });

  it('saveInBackground snapshots, releases at once and reports the outcome', async () => {
    let finish!: (r: SaveJobResult) => void;
    const jobs: SaveJob[] = [];
    setup({
      runSaveJob: (job) => {
        jobs.push(job);
        return new Promise((r) => (finish = r));
      },
    });
    const s = await startLive();
    engine.frames(5);
    s.message(finalResult('Kept.', 0, 1));
    const stopped = ctrl.stop();
    s.drop(1000);
    await stopped;
    const [id] = f.log.sessions;
    ctrl.saveInBackground('Weekly', ['team']);
    expect(store()).toMatchObject({ status: 'idle', previewUrl: null });
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:recording');
    expect(jobs[0]).toMatchObject({
      title: 'Weekly',
      tags: ['team'],
      destinationOverride: null,
      recordingId: id,
      language: 'english',
      segments: [{ text: 'Kept.', start: 0, end: 1 }],
    });
    expect(jobs[0].wav!.size).toBe(44 + 5 * 3200);
    let flushed = false;
    const flushing = ctrl.flushPendingSaves().then(() => (flushed = true));
    await flush();
    expect(flushed).toBe(false);
    finish('deferred');
    await flushing;
    expect(f.log.notifications.slice(-2)).toEqual([
      ['Recording stopped', 'Saving in the background…'],
      ['Saved on this device', '"Weekly" will sync when you\'re back online.'],
    ]);
    expect(f.deps.syncPendingRecordings).toHaveBeenCalled();
  });

  it('a failed foreground save returns to review with the error and keeps the session', async () => {
    const jobs: SaveJob[] = [];
    setup({
      runSaveJob: async (job) => {
        jobs.push(job);
        if (jobs.length === 1) throw new Error('disk full');
        return 'saved';
      },
    });
    const s = await startLive();
    engine.frames(5);
    const stopped = ctrl.stop();
    s.drop(1000);
    await stopped;
    expect(await ctrl.save('X')).toBe(false);
    expect(store()).toMatchObject({ status: 'reviewing', error: 'disk full' });
    expect(await ctrl.save('X')).toBe(true);
    expect(jobs.map((j) => j.wav!.size)).toEqual([44 + 5 * 3200, 44 + 5 * 3200]);
    expect(store().status).toBe('idle');
  });

  it('exit while connecting ends the start, finishes capture and saves what there is', async () => {
    let giveKey!: (k: { key: string }) => void;
    const jobs: SaveJob[] = [];
    setup({
      getStreamingToken: () => new Promise((r) => (giveKey = r)),
      runSaveJob: async (job) => {
        jobs.push(job);
        return 'saved';
      },
    });
    const started = ctrl.start();
    await flush();
    const exiting = ctrl.saveForExit();
    giveKey({ key: 'K' });
    await exiting;
    await started;
    expect(FakeSocket.all).toHaveLength(0);
    expect(jobs).toHaveLength(1);
    expect(jobs[0].wav).toBeNull();
    expect(store().status).toBe('idle');
    expect(engine.running).toBe(false);
  });

  it('exit with no save pipeline keeps the recording on this device instead of losing it', async () => {
    setup({ getStreamingToken: async () => Promise.reject(new Error('offline')) });
    await ctrl.start();
    engine.frames(20);
    await ctrl.saveForExit();
    expect(f.log.jobs).toHaveLength(1);
    expect(f.log.jobs[0].wav!.size).toBe(44 + 20 * 3200);
    expect(f.log.notifications.at(-1)?.[0]).toBe('Recording kept on this device');
  });

  it('saveForExit when idle only waits for background saves', async () => {
    const flushSpy = vi.spyOn(ctrl, 'flushPendingSaves');
    await ctrl.saveForExit();
    expect(flushSpy).toHaveBeenCalledTimes(1);
    expect(engine.stops).toBe(0);
  });
});

describe('defaultRecordingTitle', () => {
  it('formats the local date and time with the short month', () => {
    const title = defaultRecordingTitle(new Date(2024, 11, 14, 19, 5), 'en-US');
    expect(title.replace(/\s/g, ' ')).toBe('Meeting - Dec 14, 7:05 PM');
  });
});
