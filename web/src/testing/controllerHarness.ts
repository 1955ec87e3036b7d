// The recorder controller's test harness: fake dependencies that log what the controller asks
// for, a fake engine and sockets, and a shell double whose recogniser answers with the length of
// what it heard. Shared by the controller's test files.
import { afterEach, beforeEach, vi } from 'vitest';

import type { ContactOptions } from '../lib/contactUs';
import type { SaveJob } from '../recording/saving/saveJob';
import { RecordingController } from '../recording/session/controller';
import type { RecorderDeps } from '../recording/session/recorderDeps';
import { useRecordingStore } from '../recording/state/recordingStore';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { FakeEngine, FakeSocket } from './recorderFakes';
import type { NewAlert } from '../ui/alerts';

export const store = () => useRecordingStore.getState();
export const flush = () => vi.advanceTimersByTimeAsync(0);
/** The WAV file behind the review's preview when it could not be kept on disk. */
export const previewWav = () => vi.mocked(URL.createObjectURL).mock.calls.at(-1)![0] as Blob;
/** Where the harness says it kept a review's WAV. */
export const keptPath = (id: string | null) => `/review/u1/${id}/recording.wav`;

export function fakeDeps(over: Partial<RecorderDeps> = {}) {
  const log = {
    notifications: [] as [string, string][],
    discarded: [] as number[],
    tokens: 0,
    sessions: [] as string[],
    jobs: [] as SaveJob[],
    alerts: [] as NewAlert[],
    contacts: [] as ContactOptions[],
    /** The review's files as the controller asked for them, in order. */
    review: [] as string[],
    /** The last WAV kept on disk, copied as it was written (its pieces are freed later). */
    keptWav: null as Uint8Array | null,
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
    isMainWindowAway: vi.fn(async () => false),
    showAlert: (a) => void log.alerts.push(a),
    openContactUs: (o) => void log.contacts.push(o),
    showNotification: async (t, b) => void log.notifications.push([t, b]),
    errorMessage: (e, f) => (e instanceof Error && e.message) || f,
    runSaveJob: async (job, options) => {
      log.jobs.push(job);
      await options?.onParked?.();
      return 'saved';
    },
    keepReview: async (r, wav, segments) => {
      log.review.push(`keep ${r.userId}/${r.recordingId} ${wav.reduce((n, p) => n + p.byteLength, 0)} [${segments.map((x) => x.text)}]`);
      const kept = new Uint8Array(wav.reduce((n, p) => n + p.byteLength, 0));
      wav.reduce((at, p) => (kept.set(p, at), at + p.byteLength), 0);
      log.keptWav = kept;
      return keptPath(r.recordingId);
    },
    updateReviewTranscript: async (u, id, segments) => void log.review.push(`transcript ${u}/${id} [${segments.map((x) => x.text)}]`),
    discardReview: async (u, id) => void log.review.push(`discard ${u}/${id}`),
    syncPendingRecordings: vi.fn(),
    collectGarbage: vi.fn(),
    releaseMemory: vi.fn(),
    createSocket: FakeSocket.create,
    ...over,
  };
  return { deps, log, setLanguage: (l: string) => (language = l) };
}

// Reassigned for every test; importers see the current ones.
export let shell: ShellDouble;
export let engine: FakeEngine;
export let ctrl: RecordingController;
export let f: ReturnType<typeof fakeDeps>;
/** Every on-device transcription the shell double answered: its length in samples, its headers. */
export let transcribed: { samples: number; headers: Record<string, string> | undefined }[];
let warmup: () => unknown;

/** What the recogniser's warm-up does from now on (by default it succeeds). */
export function setWarmup(next: () => unknown): void {
  warmup = next;
}

/** A fresh controller with fake dependencies (`over` replaces some) and a fresh engine. */
export function setup(over: Partial<RecorderDeps> = {}) {
  f = fakeDeps(over);
  engine = new FakeEngine();
  ctrl = new RecordingController(f.deps, engine);
}

/** Each test: fake timers, quiet logs, a shell double with a recogniser that hears the length. */
export function installControllerHarness(): void {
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
}

/** Starts a session whose sockets open as they are made (or as `answer` says per language). */
export async function startLive(answer: (s: FakeSocket) => void = (s) => s.open()) {
  const started = ctrl.start();
  for (let i = 0; i < 5; i++) {
    await flush();
    const s = FakeSocket.last();
    if (s && s.readyState === 0) answer(s);
  }
  await started;
  return FakeSocket.last();
}
