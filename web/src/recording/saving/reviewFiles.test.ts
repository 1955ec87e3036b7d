// @vitest-environment node
// What a kill leaves of a recording in review, sorted out at the next start or sign-in: parked,
// let go, or removed, each recording on its own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { REVIEW_INDEX_FILE, REVIEW_MARKER_FILE } from '../../lib/recordingPaths';
import { addPendingEntry, readPendingEntries, removePendingEntry } from '../../server/pendingSyncQueue';
import { installSaveWorld, type SaveWorld } from '../../testing/saveTestServer';
import { discardReview, keepReview, parkLeftReviews, updateReviewTranscript } from './reviewFiles';
import { runSaveJob } from './savePipeline';
import { finishEntry } from './syncEntry';

let world: SaveWorld;
beforeEach(() => {
  world = installSaveWorld();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  world.restore();
  vi.restoreAllMocks();
});

const ROOT = '/home/user/Downloads/VevurIviru/u1';
const MARKER = { userId: 'u1', startedAt: '2024-03-05T09:15:00.000Z', durationSeconds: 7, language: 'german' };
const text = (value: unknown) => new TextEncoder().encode(typeof value === 'string' ? value : JSON.stringify(value));

/** `saved`: the sync that follows the walk finishes its entry (a local save: the entry goes, the files stay). */
type Leftover = { marker: 'good' | 'damaged' | null; wav: boolean; queued?: boolean; saved?: boolean };
type Outcome = { parked: boolean; files: string[]; folder: boolean };

describe('recordings left in review', () => {
  it('are each parked, let go or removed by what is on disk', async () => {
    const rows: Array<[string, Leftover, Outcome]> = [
      ['marker and WAV: parked', { marker: 'good', wav: true }, { parked: true, files: ['recording.wav', 'transcript.json'], folder: true }],
      ['marker, no WAV (killed before the audio): let go', { marker: 'good', wav: false }, { parked: false, files: ['transcript.json'], folder: true }],
      ['WAV, no marker (a discard cut short): removed', { marker: null, wav: true }, { parked: false, files: [], folder: false }],
      ['no marker, no WAV: removed', { marker: null, wav: false }, { parked: false, files: [], folder: false }],
      ['a damaged marker beside a WAV: let go', { marker: 'damaged', wav: true }, { parked: false, files: ['recording.wav', 'transcript.json'], folder: true }],
      ['marker and WAV with a queue entry: the queue has it', { marker: 'good', wav: true, queued: true }, { parked: false, files: ['recording.wav', 'transcript.json'], folder: true }],
      ['WAV without marker with a queue entry: kept', { marker: null, wav: true, queued: true }, { parked: false, files: ['recording.wav', 'transcript.json'], folder: true }],
      ['marker and WAV, saved once parked: a second walk leaves it', { marker: 'good', wav: true, saved: true }, { parked: false, files: ['recording.wav', 'transcript.json'], folder: true }],
    ];
    const ids = rows.map((_, i) => `rec-${i}`);
    const { files, dirs } = world.double.system;
    dirs.add('/home/user/Downloads/VevurIviru').add(ROOT);
    files.set(`${ROOT}/${REVIEW_INDEX_FILE}`, text(ids));
    for (const [i, [, left]] of rows.entries()) {
      const folder = `${ROOT}/${ids[i]}`;
      dirs.add(folder);
      files.set(`${folder}/transcript.json`, text({ segments: [] }));
      if (left.marker) files.set(`${folder}/${REVIEW_MARKER_FILE}`, text(left.marker === 'good' ? MARKER : '{"userId": "u1", "star'));
      if (left.wav) files.set(`${folder}/recording.wav`, new Uint8Array(44 + 3200).fill(i));
      if (left.queued) await addPendingEntry(queuedEntry(ids[i]));
    }
    const queuedBefore = (await readPendingEntries()).length;

    // Two walks of one user at once (signed out and in again while the first still runs, on a
    // slow Downloads folder): the second one comes to a saved recording only once the first walk
    // has ended and its sync has finished what it parked.
    const saved = rows.flatMap(([, left], i) => (left.saved ? [ids[i]] : []));
    const folderLooks = new Map<string, number>();
    let syncDone!: () => void;
    const synced = new Promise<void>((resolve) => (syncDone = resolve));
    world.double.handle('plugin:path|join', async (args) => {
      const joined = (args as { paths: string[] }).paths.join('/').replace(/\/+/g, '/');
      const id = saved.find((s) => joined === `${ROOT}/${s}`);
      if (id) {
        folderLooks.set(id, (folderLooks.get(id) ?? 0) + 1);
        if (folderLooks.get(id) === 2) await synced;
      }
      return joined;
    });
    const title = (start: Date) => `Meeting ${start.toISOString()}`;
    const [first, second] = [parkLeftReviews('u1', title), parkLeftReviews('u1', title)];
    let parked = await first;
    for (const id of saved) await removePendingEntry(id);
    syncDone();
    parked += await second;

    const entries = await readPendingEntries();
    for (const [i, [name, left, want]] of rows.entries()) {
      const folder = `${ROOT}/${ids[i]}`;
      const got: Outcome = {
        parked: !left.queued && entries.some((e) => e.id === ids[i]),
        files: [...files.keys()].filter((p) => p.startsWith(`${folder}/`)).map((p) => p.slice(folder.length + 1)).sort(),
        folder: dirs.has(folder),
      };
      expect(got, name).toEqual(want);
      expect(entries.filter((e) => e.id === ids[i]).length, name).toBe(want.parked || left.queued ? 1 : 0);
    }
    expect(parked).toBe(2);
    expect(entries).toHaveLength(queuedBefore + 1);
    expect(entries.find((e) => e.id === 'rec-0')).toMatchObject({
      title: 'Meeting 2024-03-05T09:15:00.000Z',
      audioPath: `${ROOT}/rec-0/recording.wav`,
      transcriptPath: `${ROOT}/rec-0/transcript.json`,
      durationSeconds: 7,
      language: 'german',
      kind: 'register-local',
    });
    // Every recording's review ended: a second walk finds nothing.
    expect(JSON.parse(new TextDecoder().decode(files.get(`${ROOT}/${REVIEW_INDEX_FILE}`)))).toEqual([]);
    expect(await parkLeftReviews('u1', () => 'again')).toBe(0);
  });

  it('a save whose review ends only half-way (its index entry cannot be written) keeps its audio', async () => {
    await keepReview({ ...MARKER, recordingId: 'saved' }, [new Uint8Array(44 + 3200)], []);
    let failIndex = true;
    world.double.handle('plugin:fs|write_text_file', async (body, options) => {
      const p = decodeURIComponent(options?.headers?.['x-fs-path'] ?? '');
      if (failIndex && p.endsWith(REVIEW_INDEX_FILE)) throw `cannot write ${p}: No space left on device`;
      world.double.system.files.set(p, body as Uint8Array);
      return null;
    });
    const job = { title: 'Weekly', tags: [], destinationOverride: 'local' as const, wav: null, recordingId: 'saved', userId: 'u1' };
    expect(await runSaveJob({ ...job, language: 'english', segments: [], durationSeconds: 3, attachments: [], audioOnDisk: true })).toBe('saved');
    expect(await readPendingEntries()).toEqual([]);
    failIndex = false;
    await parkLeftReviews('u1', () => 'Meeting');
    expect(world.files()).toContain(`${ROOT}/saved/recording.wav`);
  });

  it('a review this page saves while a walk runs is not taken for a discard cut short', async () => {
    await keepReview({ ...MARKER, recordingId: 'here' }, [new Uint8Array(44 + 3200)], []);
    // The walk's read of the index (which lists the review) is answered only once the save has
    // ended the review and finished.
    let saved!: () => void;
    const done = new Promise<void>((resolve) => (saved = resolve));
    let reads = 0;
    world.double.handle('plugin:fs|read_text_file', async (args) => {
      const p = (args as { path: string }).path;
      const bytes = world.double.system.files.get(p);
      if (p.endsWith(REVIEW_INDEX_FILE) && ++reads === 1) await done;
      if (!bytes) throw `cannot open ${p}: No such file or directory`;
      return bytes;
    });
    const walk = parkLeftReviews('u1', () => 'Meeting');
    await vi.waitFor(() => expect(reads).toBe(1));
    const job = { title: 'Weekly', tags: [], destinationOverride: 'local' as const, wav: null, recordingId: 'here', userId: 'u1' };
    expect(await runSaveJob({ ...job, language: 'english', segments: [], durationSeconds: 3, attachments: [], audioOnDisk: true })).toBe('saved');
    saved();
    expect(await walk).toBe(0);
    expect(world.files().filter((f) => f.includes('/here/'))).toEqual([`${ROOT}/here/recording.wav`, `${ROOT}/here/transcript.json`]);
  });

  it('a review this page is writing is not taken for one left behind', async () => {
    let open!: () => void;
    const gate = new Promise<void>((resolve) => (open = resolve));
    world.double.handle('plugin:fs|write_file', async (body, options) => {
      const p = decodeURIComponent(options?.headers?.['x-fs-path'] ?? '');
      if (p.endsWith('/recording.wav')) await gate;
      world.double.system.files.set(p, body as Uint8Array);
      return null;
    });
    const writing = keepReview({ ...MARKER, recordingId: 'live' }, [new Uint8Array(44 + 3200)], []);
    await vi.waitFor(() => expect(world.files()).toContain(`${ROOT}/live/${REVIEW_MARKER_FILE}`));
    expect(await parkLeftReviews('u1', () => 'Meeting')).toBe(0);
    open();
    expect(await writing).toBe(`${ROOT}/live/recording.wav`);
    expect(world.files()).toContain(`${ROOT}/live/${REVIEW_MARKER_FILE}`);
    expect(await readPendingEntries()).toEqual([]);
  });
});

describe('a review kept and saved', () => {
  const seg = (text: string) => ({ text, start: 0, end: 1 });
  const saveJob = (segments: ReturnType<typeof seg>[]) => ({
    title: 'Weekly', tags: [], destinationOverride: 'local' as const, wav: null, recordingId: 'rec', userId: 'u1',
    language: 'english', segments, durationSeconds: 3, attachments: [], audioOnDisk: true,
  });
  const nativeCalls = () => world.double.calls.map((c) => `${c.cmd} ${JSON.stringify(c.args)}`);
  const pathCallsSince = (from: number) => nativeCalls().slice(from).filter((c) => c.startsWith('plugin:path|'));

  it("works out each of a recording's paths once: to keep it, and again only to finish its save", async () => {
    let from = nativeCalls().length;
    await keepReview({ ...MARKER, recordingId: 'rec' }, [new Uint8Array(44 + 3200)], [seg('Hello.')]);
    const keep = pathCallsSince(from);
    expect(keep).toEqual([...new Set(keep)]);
    // The Downloads folder, the recordings folder, the user's folder and its index, the
    // recording's folder and its four entries.
    expect(keep.length).toBeLessThanOrEqual(9);
    expect(nativeCalls().length - from).toBeLessThanOrEqual(16);

    // The transcript's rewrite and the save's write-ahead use the review's paths (signed in as
    // someone else, the save is parked without finishing).
    from = nativeCalls().length;
    await updateReviewTranscript('u1', 'rec', [seg('Hello.'), seg('Bye.')]);
    world.signIn({ id: 'u2' } as never);
    expect(await runSaveJob(saveJob([seg('Hello.'), seg('Bye.')]))).toBe('deferred');
    expect(pathCallsSince(from)).toEqual([]);

    // The finish, a step of the queue walk, works them out once more.
    world.signIn({ id: 'u1' } as never);
    world.script('register', 'unreachable');
    const [entry] = await readPendingEntries();
    from = nativeCalls().length;
    await expect(finishEntry(entry)).rejects.toThrow();
    const finish = pathCallsSince(from);
    expect(finish.length).toBeGreaterThan(0);
    expect(finish).toEqual([...new Set(finish)]);

    // A discard uses the paths of the review it throws away.
    await keepReview({ ...MARKER, recordingId: 'thrown' }, [new Uint8Array(44 + 3200)], []);
    from = nativeCalls().length;
    await discardReview('u1', 'thrown');
    expect(pathCallsSince(from)).toEqual([]);
    expect(world.files().filter((f) => f.includes('/thrown/'))).toEqual([]);
  });

  // The review keeps the transcript ["a"]; then each step, and the writes of the file in all.
  type Step = ['update' | 'save' | 'failed save', string[]];
  it.each<[string, Step[], number]>([
    ['saved as kept: written once', [['save', ['a']]], 1],
    ['rewritten after the on-device pass, saved as rewritten', [['update', ['a', 'b']], ['save', ['a', 'b']]], 2],
    ['a rewrite with the same text, then saved', [['update', ['a']], ['save', ['a']]], 1],
    ['changed at the save', [['save', ['c']]], 2],
    ['a save that wrote its own text and failed, retried with the text kept', [['failed save', ['c']], ['save', ['a']]], 3],
  ])('the transcript, %s', async (_name, steps, writes) => {
    const transcriptWrites = () =>
      world.double
        .callsTo('plugin:fs|write_text_file')
        .filter((c) => decodeURIComponent(c.options?.headers?.['x-fs-path'] ?? '').endsWith('/rec/transcript.json'));
    // Signed in as someone else, each save is parked without finishing.
    world.signIn({ id: 'u2' } as never);
    await keepReview({ ...MARKER, recordingId: 'rec' }, [new Uint8Array(44 + 3200)], [seg('a')]);
    for (const [step, texts] of steps) {
      const segments = texts.map(seg);
      if (step === 'update') await updateReviewTranscript('u1', 'rec', segments);
      else if (step === 'save') expect(await runSaveJob(saveJob(segments))).toBe('deferred');
      else {
        world.settings.failNext.set = new Error('the settings file cannot be written');
        await expect(runSaveJob(saveJob(segments))).rejects.toThrow('cannot be written');
      }
    }
    expect(transcriptWrites()).toHaveLength(writes);
    const onDisk = JSON.parse(new TextDecoder().decode(world.double.system.files.get(`${ROOT}/rec/transcript.json`)));
    expect(onDisk).toEqual({ segments: steps[steps.length - 1][1].map(seg), summary: null, action_items: null });
  });
});

function queuedEntry(id: string) {
  return {
    id,
    userId: 'u1',
    kind: 'register-local' as const,
    title: 'Saved',
    tags: [],
    audioPath: `${ROOT}/${id}/recording.wav`,
    audioFileName: 'recording.wav',
    transcriptPath: `${ROOT}/${id}/transcript.json`,
    durationSeconds: 3,
    language: 'english',
    recordingType: 'live',
    createdAt: new Date().toISOString(),
    attachments: [],
    idempotencyKey: `key-${id}`,
    destinationOverride: null,
    destination: null,
  };
}
