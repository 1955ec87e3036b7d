// @vitest-environment node
// The save pipeline against the in-memory files and a scripted server: per destination and
// fault, what the save answers, what stays queued, and what the user is told.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { REVIEW_MARKER_FILE } from '../../lib/recordingPaths';
import type { SaveDestination } from '../../lib/storageRules';
import { readPendingEntries, type PendingSyncEntry } from '../../server/pendingSyncQueue';
import { useStoragePreferenceStore } from '../../server/storagePreference';
import { installSaveWorld, type Fault, type SaveWorld } from '../../testing/saveTestServer';
import { encodeWavBytes } from '../audio/audioEngine';
import { RecordedAudio } from '../audio/recordedAudio';
import { useRecordingStore } from '../state/recordingStore';
import type { SaveJob } from './saveJob';
import { keepReview } from './reviewFiles';
import { SaveHandOver, type ReviewedSession } from './saveHandOver';
import { runSaveJob, SIGNED_OUT_SAVE_TEXT } from './savePipeline';

let world: SaveWorld;
beforeEach(() => {
  world = installSaveWorld();
  useRecordingStore.getState().reset();
  useRecordingStore.getState().setSaveFailure(null);
});
afterEach(() => world.restore());

const FOLDER = '/home/user/Downloads/VevurIviru/u1/rec-1';

function job(over: Partial<SaveJob> = {}): SaveJob {
  return {
    title: 'Weekly',
    tags: ['team'],
    destinationOverride: 'local',
    wav: new Blob([new Uint8Array(44 + 3200)]),
    recordingId: 'rec-1',
    userId: 'u1',
    language: 'english',
    segments: [{ text: 'Hello.', start: 0, end: 1 }],
    durationSeconds: 3,
    attachments: [],
    ...over,
  };
}

/** Runs a background save through the hand-over, as the save dialog does, and waits for it. */
async function saveInBackground(j: SaveJob) {
  const notifications: string[] = [];
  const sync = vi.fn();
  const handOver = new SaveHandOver(
    {
      runSaveJob,
      errorMessage: (e: unknown, f: string) => (e instanceof Error && e.message) || f,
      syncPendingRecordings: sync,
      collectGarbage: () => {},
      releaseMemory: () => {},
    } as never,
    (title) => void notifications.push(title),
  );
  let current = true;
  const session: ReviewedSession = { snapshot: () => j, release: () => void (current = false), current: () => current };
  useRecordingStore.getState().setStatus('reviewing');
  handOver.saveInBackground(session, j.title, j.tags, j.destinationOverride);
  await handOver.flush();
  return { notifications, sync, released: !current };
}

const entryView = (e: PendingSyncEntry | undefined) =>
  e && { kind: e.kind, attempts: e.attempts, refused: !!e.refusedAt, alerted: e.refusalAlerted ?? false, lastError: e.lastError };

type Row = [SaveDestination, Fault, string, ReturnType<typeof entryView> | null, string[], string[]];

describe('a save per destination and fault', () => {
  const queued = (kind: PendingSyncEntry['kind'], over = {}) => ({ kind, attempts: 0, refused: false, alerted: false, lastError: null, ...over });
  const refused = (text: string) => queued('upload-cloud', { attempts: 1, refused: true, alerted: true, lastError: text });
  const deferredNote = ['Recording stopped', 'Saved on this device'];
  it.each<Row>([
    ['local', 'ok', 'saved', null, [], ['Recording stopped', 'Recording saved']],
    ['local', 'unreachable', 'deferred', queued('register-local'), [], deferredNote],
    ['local', 'timeout', 'deferred', queued('register-local'), [], deferredNote],
    ['local', 401, 'deferred', queued('register-local'), [], deferredNote],
    ['local', 500, 'deferred', queued('register-local'), [], deferredNote],
    ['local', 502, 'deferred', queued('register-local'), [], deferredNote],
    ['s3', 'ok', 'saved', null, [], ['Recording stopped', 'Recording saved']],
    ['s3', 'unreachable', 'deferred', queued('upload-cloud'), [], deferredNote],
    ['s3', 'timeout', 'deferred', queued('upload-cloud'), [], deferredNote],
    ['s3', 401, 'deferred', queued('upload-cloud'), [], deferredNote],
    ['s3', 402, 'deferred-refused', refused('Your ZudavUruza storage is full.'), [], ['Recording stopped']],
    ['s3', 500, 'deferred-refused', refused('The server says 500.'), ['Saved on this device: The server says 500.'], ['Recording stopped']],
    ['s3', 502, 'deferred', queued('upload-cloud'), [], deferredNote],
    ['onedrive', 'ok', 'saved', null, [], ['Recording stopped', 'Recording saved']],
    ['drive', 500, 'deferred-refused', refused('The server says 500.'), ['Saved on this device: The server says 500.'], ['Recording stopped']],
  ])('%s, %s: %s', async (destination, fault, result, entry, alerts, notifications) => {
    world.script(destination === 'local' ? 'register' : 'upload', fault);
    expect(await runSaveJob(job({ destinationOverride: destination }))).toBe(result);
    const [stored] = await readPendingEntries();
    expect(entryView(stored) ?? null).toEqual(entry);
    expect(world.alerts().map((a) => `${a.title}: ${a.message}`)).toEqual(alerts);
    // The audio stays on this device unless the cloud has it.
    const cloudSaved = destination !== 'local' && result === 'saved';
    expect(world.files().includes(`${FOLDER}/recording.wav`)).toBe(!cloudSaved);
    // What the cloud took leaves no folder behind.
    expect(world.double.system.dirs.has(FOLDER)).toBe(!cloudSaved);
    if (fault === 402) expect(world.storageFullAlerts).toBe(1);

    // The same through the background save: its notifications, and a sync started when deferred.
    world.restore();
    world = installSaveWorld();
    world.script(destination === 'local' ? 'register' : 'upload', fault);
    const bg = await saveInBackground(job({ destinationOverride: destination }));
    expect(bg.notifications).toEqual(notifications);
    expect(bg.sync).toHaveBeenCalledTimes(result === 'deferred' ? 1 : 0);
    expect(bg.released).toBe(true);
  });

  it('a registration refused outright fails; the files stay without an entry', async () => {
    world.script('register', 422);
    await expect(runSaveJob(job())).rejects.toMatchObject({ response: { status: 422 } });
    expect(await readPendingEntries()).toEqual([]);
    expect(world.files()).toContain(`${FOLDER}/recording.wav`);
    expect(world.calls.filter((c) => c.endpoint === 'exists')).toHaveLength(1);
  });

  it('nothing recorded: "saved", nothing written or sent; a background save says "Recording saved"', async () => {
    expect(await runSaveJob(job({ wav: null }))).toBe('saved');
    expect(world.files()).toEqual([]);
    expect(world.calls).toEqual([]);
    expect((await saveInBackground(job({ wav: null }))).notifications).toEqual(['Recording stopped', 'Recording saved']);
  });

  it('no user at the recording\'s start: the signed-out failure, nothing written', async () => {
    await expect(runSaveJob(job({ userId: null }))).rejects.toThrow(SIGNED_OUT_SAVE_TEXT);
    expect(world.files()).toEqual([]);
    const bg = await saveInBackground(job({ userId: null }));
    expect(bg.released).toBe(false);
    expect(useRecordingStore.getState()).toMatchObject({ status: 'reviewing', error: SIGNED_OUT_SAVE_TEXT });
  });

  it('signed out (or another user) at save time: parked for the recording\'s owner, no request', async () => {
    world.signIn({ id: 'u2' } as never);
    expect(await runSaveJob(job())).toBe('deferred');
    expect((await readPendingEntries()).map((e) => [e.userId, e.kind])).toEqual([['u1', 'register-local']]);
    expect(world.calls).toEqual([]);
  });
});

describe('background saves', () => {
  it('two at once both finish, and flushPendingSaves waits for both', async () => {
    world.script('register', 'unreachable');
    const handOver = new SaveHandOver(
      { runSaveJob, errorMessage: (_e: unknown, f: string) => f, syncPendingRecordings: () => {}, releaseMemory: () => {} } as never,
      () => {},
    );
    const session = (j: SaveJob): ReviewedSession => ({ snapshot: () => j, release: () => {}, current: () => false });
    handOver.saveInBackground(session(job({ recordingId: 'one' })), 'One', [], 'local');
    handOver.saveInBackground(session(job({ recordingId: 'two' })), 'Two', [], 'local');
    await handOver.flush();
    expect((await readPendingEntries()).map((e) => e.id).sort()).toEqual(['one', 'two']);
    expect(world.calls.filter((c) => c.endpoint === 'register').map((c) => c.id).sort()).toEqual(['one', 'two']);
  });
});

describe('write-ahead', () => {
  it('the entry is on disk before any request, with its keys in order; every attempt sends its one key', async () => {
    let atFirstRequest: unknown[] | undefined;
    const http = world.double.system.http!;
    world.double.system.http = async (req) => {
      atFirstRequest ??= (world.settings.data.get('pendingRecordingSync') as unknown[]) ?? [];
      return http(req);
    };
    world.script('upload', 'unreachable');
    useStoragePreferenceStore.setState({ preference: 'onedrive' });
    expect(await runSaveJob(job({ destinationOverride: null }))).toBe('deferred');
    expect(atFirstRequest).toHaveLength(1);
    const [entry] = await readPendingEntries();
    expect(Object.keys(entry)).toEqual([
      'id', 'userId', 'kind', 'title', 'tags', 'audioPath', 'audioFileName', 'transcriptPath', 'durationSeconds', 'language',
      'recordingType', 'createdAt', 'attachments', 'attempts', 'lastError', 'idempotencyKey', 'destinationOverride', 'destination',
      'cloudProvider',
    ]);
    expect(entry).toMatchObject({ kind: 'upload-cloud', destination: 'onedrive', cloudProvider: 'onedrive', destinationOverride: null });
    const uploads = world.calls.filter((c) => c.endpoint === 'upload');
    expect(uploads.map((c) => c.idempotencyKey)).toEqual([entry.idempotencyKey]);
  });

  it('the review marker goes once the entry is written, its WAV not written again; photos are parked, one that cannot be written is left out', async () => {
    await keepReview({ userId: 'u1', recordingId: 'rec-1', startedAt: new Date().toISOString(), durationSeconds: 3, language: 'english' }, [new Uint8Array(44 + 3200)], []);
    expect(world.files()).toContain(`${FOLDER}/${REVIEW_MARKER_FILE}`);
    world.script('register', 'unreachable');
    const bytes = new Uint8Array([1, 2]);
    const photo = { fileName: 'a.png', contentType: 'image/png', bytes, timestampSec: 1, previewUrl: '' };
    await runSaveJob(job({ audioOnDisk: true, attachments: [{ ...photo, id: 'p1' }, { ...photo, id: 'bad/id' }] }));
    expect(world.files()).not.toContain(`${FOLDER}/${REVIEW_MARKER_FILE}`);
    // The review's WAV was written once, at the end of capture.
    const wavWrites = world.double
      .callsTo('plugin:fs|write_file')
      .filter((c) => decodeURIComponent(c.options?.headers?.['x-fs-path'] ?? '').endsWith('/rec-1/recording.wav'));
    expect(wavWrites).toHaveLength(1);
    const [entry] = await readPendingEntries();
    expect(entry.attachments).toEqual([{ path: `${FOLDER}/attachments/p1_a.png`, fileName: 'a.png', contentType: 'image/png', timestampSec: 1 }]);
  });

  it('a save whose audio is only on disk keeps that file, and fails (nothing saved in its place) when it is gone', async () => {
    await keepReview({ userId: 'u1', recordingId: 'rec-1', startedAt: new Date().toISOString(), durationSeconds: 3, language: 'english' }, [new Uint8Array(44 + 3200).fill(7)], []);
    world.script('register', 'unreachable');
    expect(await runSaveJob(job({ wav: null, audioOnDisk: true }))).toBe('deferred');
    const [entry] = await readPendingEntries();
    expect(entry.audioPath).toBe(`${FOLDER}/recording.wav`);
    expect([...world.double.system.files.get(`${FOLDER}/recording.wav`)!]).toEqual(new Array(44 + 3200).fill(7));

    world.double.system.files.delete(`${FOLDER}/recording.wav`);
    await expect(runSaveJob(job({ recordingId: 'rec-1', wav: null, audioOnDisk: true }))).rejects.toThrow(/not there to keep/);
  });

  it('the review keeps the exact WAV on disk, written from the pieces of the recorded blocks', async () => {
    // Blocks of 30,000 samples: the pieces straddle frames and end in an odd-sized tail.
    const audio = new RecordedAudio(30_000);
    const frames = Array.from({ length: 50 }, (_, f) => Int16Array.from({ length: 1600 }, (_, i) => ((f * 1600 + i) * 37) % 65536 - 32768));
    for (const f of frames) audio.append(f);
    const pieces = audio.wavPieces()!;
    expect(pieces.map((p) => p.byteLength)).toEqual([44, 60_000, 60_000, 40_000]);
    await keepReview({ userId: 'u1', recordingId: 'rec-1', startedAt: new Date().toISOString(), durationSeconds: 5, language: 'english' }, pieces, []);
    const written = world.double.system.files.get(`${FOLDER}/recording.wav`)!;
    expect(Buffer.from(written).equals(Buffer.from(encodeWavBytes(frames)))).toBe(true);
  });
});
