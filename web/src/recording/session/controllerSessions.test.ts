// The recorder controller's offline mode and the ends of a session: discard, the exit path and the
// hand-over to the save pipeline.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { REVIEW_INDEX_FILE, REVIEW_MARKER_FILE } from '../../lib/recordingPaths';
import { readPendingEntries } from '../../server/pendingSyncQueue';
import { installSaveWorld, type SaveWorld } from '../../testing/saveTestServer';

import {
  ctrl,
  engine,
  f,
  flush,
  installControllerHarness,
  previewWav,
  setup,
  shell,
  startLive,
  store,
  transcribed,
} from '../../testing/controllerHarness';
import { FakeSocket, finalResult } from '../../testing/recorderFakes';
import { discardReview, keepReview, parkLeftReviews, reviewWriteHold, updateReviewTranscript } from '../saving/reviewFiles';
import type { SaveJob, SaveJobResult } from '../saving/saveJob';
import { runSaveJob } from '../saving/savePipeline';
import { useRecordingStore } from '../state/recordingStore';

installControllerHarness();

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

  it('keeps every pass\'s segments within the audio it covered, the last one within the recording', async () => {
    // The recogniser's last segment can run on to the end of its 30 s window.
    shell.handle('offline_whisper_transcribe', () => ({ text: 'tail', segments: [{ start: 12, end: 30, text: 'tail' }], duration_seconds: 30 }));
    await ctrl.start();
    engine.frames(150);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(store().segments).toEqual([{ text: 'tail', start: 12, end: 15 }]);
    engine.frames(53);
    await ctrl.stop();
    expect(store().segments).toEqual([{ text: 'tail', start: 12, end: 20.3 }]);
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
    expect(jobs[0]).toMatchObject({ wav: null, audioOnDisk: true });
    expect(f.log.keptWav!.length).toBe(44 + 180 * 3200);
    expect(store().status).toBe('idle');
  });
});

/** Records `frames` frames with the live socket open, then stops into review (the socket closes). */
async function liveIntoReview(frames: number): Promise<void> {
  const s = await startLive();
  engine.frames(frames);
  const stopped = ctrl.stop();
  s.drop(1000);
  await stopped;
}

describe('discard, exit and the hand-over', () => {
  it('while recording, asks for a collection once per minute of audio, not per frame', async () => {
    const s = await startLive();
    engine.frames(599);
    expect(f.deps.collectGarbage).not.toHaveBeenCalled();
    engine.frames(1);
    expect(f.deps.collectGarbage).toHaveBeenCalledTimes(1);
    engine.frames(1_199);
    expect(f.deps.collectGarbage).toHaveBeenCalledTimes(2);
    expect(s.binaries).toHaveLength(1_799);
  });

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
    expect(f.deps.releaseMemory).toHaveBeenCalledTimes(1);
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
    expect(store()).toMatchObject({ previewFile: null, previewUrl: null });
  });

  it('the end of capture keeps the review on disk before the on-device pass, which rewrites it; a discard removes it', async () => {
    setup({ getStreamingToken: async () => Promise.reject(new Error('offline')) });
    await ctrl.start();
    engine.frames(20);
    await ctrl.stop();
    const id = ctrl.inspect().sessionId;
    expect(store().status).toBe('reviewing');
    expect(f.log.review).toEqual([`keep u1/${id} ${44 + 20 * 3200} []`, `transcript u1/${id} [heard 32000]`]);
    await ctrl.discard();
    expect(f.log.review.at(-1)).toBe(`discard u1/${id}`);
  });

  it('a review that could not be kept on disk keeps its WAV in memory for the preview and the save', async () => {
    const jobs: SaveJob[] = [];
    setup({
      keepReview: async () => Promise.reject(new Error('disk full')),
      runSaveJob: async (job) => {
        jobs.push(job);
        return 'saved';
      },
    });
    await liveIntoReview(5);
    expect(store()).toMatchObject({ status: 'reviewing', previewUrl: 'blob:recording', previewFile: null });
    const wav = previewWav();
    expect(wav.size).toBe(44 + 5 * 3200);
    expect(await ctrl.save('X')).toBe(true);
    expect(jobs[0]).toMatchObject({ audioOnDisk: false });
    expect(jobs[0].wav).toBe(wav);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:recording');
  });

  it('saveInBackground snapshots, releases once the recording is parked and reports the outcome', async () => {
    let finish!: (r: SaveJobResult) => void;
    let parked!: () => void;
    const jobs: SaveJob[] = [];
    setup({
      runSaveJob: (job, options) => {
        jobs.push(job);
        parked = () => void options?.onParked?.();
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
    // Until the entry is on disk the session is the only copy: kept, closed to a second save.
    expect(store().status).toBe('finalizing');
    ctrl.saveInBackground('Again');
    expect(jobs).toHaveLength(1);
    parked();
    expect(store()).toMatchObject({ status: 'idle', previewUrl: null, previewFile: null });
    expect(jobs[0]).toMatchObject({
      title: 'Weekly',
      tags: ['team'],
      destinationOverride: null,
      recordingId: id,
      userId: 'u1',
      language: 'english',
      segments: [{ text: 'Kept.', start: 0, end: 1 }],
    });
    expect(jobs[0]).toMatchObject({ wav: null, audioOnDisk: true });
    let flushed = false;
    const flushing = ctrl.flushPendingSaves().then(() => (flushed = true));
    await flush();
    expect(flushed).toBe(false);
    // The job still holds the audio: asking the engine to free it now would free nothing.
    expect(f.deps.releaseMemory).not.toHaveBeenCalled();
    finish('deferred');
    await flushing;
    expect(f.deps.releaseMemory).toHaveBeenCalledTimes(1);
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
    await liveIntoReview(5);
    expect(await ctrl.save('X')).toBe(false);
    expect(store()).toMatchObject({ status: 'reviewing', error: 'disk full' });
    expect(f.deps.releaseMemory).not.toHaveBeenCalled();
    expect(await ctrl.save('X')).toBe(true);
    expect(f.deps.releaseMemory).toHaveBeenCalledTimes(1);
    expect(jobs.map((j) => [j.wav, j.audioOnDisk])).toEqual([
      [null, true],
      [null, true],
    ]);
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

  it('a background save that could keep nothing leaves the review in place with the error', async () => {
    setup({
      runSaveJob: async () => {
        throw new Error('No space left on device');
      },
    });
    await liveIntoReview(5);
    ctrl.saveInBackground('Full disk');
    await flush();
    expect(store()).toMatchObject({ status: 'reviewing', error: 'No space left on device', saveFailure: null });
    expect(ctrl.inspect().recordedSamples).toBe(5 * 1600);
    expect(f.log.notifications.at(-1)).toEqual(["Couldn't save recording", 'Full disk']);
  });

  it('a sign-out while recording ends capture and saves for the recording\'s owner', async () => {
    await startLive();
    engine.frames(10);
    const ending = ctrl.endForSignOut();
    FakeSocket.last()!.drop(1000);
    await ending;
    await ctrl.flushPendingSaves();
    expect(f.log.jobs).toHaveLength(1);
    expect(f.log.jobs[0]).toMatchObject({ userId: 'u1', title: expect.stringMatching(/^Meeting - /) });
    expect(store().status).toBe('idle');
  });

  it('saveForExit when idle only waits for background saves', async () => {
    const flushSpy = vi.spyOn(ctrl, 'flushPendingSaves');
    await ctrl.saveForExit();
    expect(flushSpy).toHaveBeenCalledTimes(1);
    expect(engine.stops).toBe(0);
  });
});

describe("a discard that races the review write or the save's start", () => {
  const ROOT = '/home/user/Downloads/VevurIviru/u1';
  const onDisk = () => [...shell.system.files.keys()].filter((p) => p.startsWith(`${ROOT}/`)).sort();
  const folderOf = (id: string | null) => `${ROOT}/${id}`;
  /** Lets the in-memory file calls and what waits on them run. */
  const settle = async () => {
    for (let i = 0; i < 20; i++) await flush();
  };
  let world: SaveWorld;

  beforeEach(() => {
    // The real review files and save pipeline, against the in-memory files and a scripted server.
    world = installSaveWorld(shell);
    setup({ keepReview, discardReview, updateReviewTranscript, runSaveJob });
  });
  afterEach(() => {
    reviewWriteHold.release();
    world.restore();
  });

  /** Holds the `nth` write by `cmd` of a file whose path ends in `suffix` until the returned release. */
  function holdWrite(cmd: 'plugin:fs|write_file' | 'plugin:fs|write_text_file', suffix: string, nth = 1): () => void {
    let open!: () => void;
    const gate = new Promise<void>((resolve) => (open = resolve));
    let seen = 0;
    shell.handle(cmd, async (body, options) => {
      const p = decodeURIComponent(options?.headers?.['x-fs-path'] ?? '');
      if (p.endsWith(suffix) && ++seen === nth) await gate;
      shell.system.files.set(p, body as Uint8Array);
      return null;
    });
    return open;
  }

  const photo = { id: 'p1', fileName: 'a.png', contentType: 'image/png', bytes: new Uint8Array([1, 2]), timestampSec: 1, previewUrl: '' };
  // How the recording ends, and where its write is held when the discard comes.
  type How = 'stopAndAutoSave' | 'stop' | 'save' | 'exit';
  type Hold = 'gate' | 'wav' | 'none' | 'rewrite' | 'photo';

  it.each<[string, How, Hold]>([
    ['the floater stop, held after the marker', 'stopAndAutoSave', 'gate'],
    ['the screen stop, held in the WAV write', 'stop', 'wav'],
    ['the screen stop, in review', 'stop', 'none'],
    ['the screen stop, in the transcript rewrite after the pass on this device', 'stop', 'rewrite'],
    ["the save dialog's save, held in parking a photo", 'save', 'photo'],
    ["the floater stop's save, held in parking a photo", 'stopAndAutoSave', 'photo'],
    ["the exit's save, held in parking a photo", 'exit', 'photo'],
  ])('%s: nothing is saved, parked or sent, and the recording leaves the disk', async (_, how, hold) => {
    const s = await startLive();
    await vi.advanceTimersByTimeAsync(2_000);
    engine.frames(20);
    // The connection drops: the last frames are transcribed on this device at the stop.
    if (hold === 'rewrite') s.drop(1006);
    engine.frames(hold === 'rewrite' ? 10 : 0);
    const id = ctrl.inspect().sessionId;
    if (hold === 'photo') store().addSessionAttachment(photo);
    if (hold === 'gate') reviewWriteHold.hold();
    const open = {
      gate: () => () => {},
      none: () => () => {},
      wav: () => holdWrite('plugin:fs|write_file', '/recording.wav'),
      rewrite: () => holdWrite('plugin:fs|write_text_file', '/transcript.json', 2),
      photo: () => holdWrite('plugin:fs|write_file', '/attachments/p1_a.png'),
    }[hold]();
    const stopped = {
      stopAndAutoSave: () => ctrl.stopAndAutoSave(),
      stop: () => ctrl.stop(),
      save: () => ctrl.stop().then(() => ctrl.saveInBackground('Weekly', [], 'local')),
      exit: () => ctrl.saveForExit(),
    }[how]();
    s.drop(1000);
    await settle();
    const marker = `${folderOf(id)}/${REVIEW_MARKER_FILE}`;
    if (hold === 'gate') expect(reviewWriteHold.held()).toEqual([id]);
    if (hold === 'gate' || hold === 'wav') {
      // The write has its marker and transcript on disk and waits before (or in) the WAV.
      expect(store().status).toBe('stopping');
      expect(onDisk()).toEqual([marker, `${folderOf(id)}/transcript.json`, `${ROOT}/${REVIEW_INDEX_FILE}`]);
    } else {
      expect(store().status).toBe({ none: 'reviewing', rewrite: 'stopping', photo: 'finalizing' }[hold]);
      expect(onDisk()).toEqual(expect.arrayContaining([marker, `${folderOf(id)}/recording.wav`]));
    }
    await ctrl.discard();
    await settle();
    // The marker goes at once, the write still running: from here a kill leaves nothing to park.
    expect(onDisk()).not.toContain(marker);
    expect(store().status).toBe('idle');
    reviewWriteHold.release();
    open();
    await stopped;
    await ctrl.flushPendingSaves();
    await settle();

    expect(store().status).toBe('idle');
    expect(world.calls).toEqual([]);
    expect(f.log.discarded).toEqual([2]);
    expect(f.log.notifications.map(([title]) => title)).toEqual(expect.not.arrayContaining(['Recording saved', 'Saved on this device', "Couldn't save recording"]));
    expect(store().saveFailure).toBeNull();
    expect(onDisk()).toEqual([`${ROOT}/${REVIEW_INDEX_FILE}`]);
    expect([...shell.system.dirs].filter((d) => d.startsWith(folderOf(id)))).toEqual([]);
    expect(await parkLeftReviews('u1', () => 'Meeting')).toBe(0);
    expect(await readPendingEntries()).toEqual([]);
  });

  it('a discard once the save has its queue entry comes too late: the recording is saved and no discard is reported', async () => {
    await startLive();
    await vi.advanceTimersByTimeAsync(2_000);
    engine.frames(20);
    const id = ctrl.inspect().sessionId!;
    const stopped = ctrl.stop();
    FakeSocket.last().drop(1000);
    await stopped;
    // The queue entry's write is held: the save has begun it.
    const write = world.settings.set.bind(world.settings);
    let open!: () => void;
    const gate = new Promise<void>((resolve) => (open = resolve));
    world.settings.set = async (key, value) => {
      if (key === 'pendingRecordingSync') await gate;
      return write(key, value);
    };
    ctrl.saveInBackground('Weekly', [], 'local');
    await settle();
    expect(store().status).toBe('finalizing');
    await ctrl.discard();
    expect(store().status).toBe('finalizing');
    open();
    await ctrl.flushPendingSaves();
    await settle();
    expect(world.registered.has(id)).toBe(true);
    expect(f.log.discarded).toEqual([]);
    expect(f.log.notifications.at(-1)).toEqual(['Recording saved', 'Weekly']);
    expect(onDisk()).toEqual(expect.arrayContaining([`${folderOf(id)}/recording.wav`, `${folderOf(id)}/transcript.json`]));
    // Idle again, a late discard (the floater's command, say) reports nothing either.
    await ctrl.discard();
    expect(f.log.discarded).toEqual([]);
  });

  it('a discard never waits for a review write that hangs; the next session records and keeps its own review', async () => {
    reviewWriteHold.hold();
    await startLive();
    engine.frames(20);
    const hung = ctrl.inspect().sessionId;
    void ctrl.stop();
    FakeSocket.last().drop(1000);
    await settle();
    await ctrl.discard();
    expect(store().status).toBe('idle');
    reviewWriteHold.release();

    await liveIntoReview(10);
    const next = ctrl.inspect().sessionId;
    await settle();
    expect(store().status).toBe('reviewing');
    expect(onDisk()).toContain(`${folderOf(next)}/recording.wav`);
    expect(onDisk().some((p) => p.startsWith(`${folderOf(hung)}/`))).toBe(false);
  });
});
