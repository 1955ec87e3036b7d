// @vitest-environment node
// The queue's rules and the sync loop against the in-memory files, a scripted server and a fake
// clock: error classes, serialised queue operations, the walk's order and stops, and triggers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AxiosAdapter } from 'axios';

import { useAuthStore } from '../account';
import { apiClient } from '../server/apiClient';
import {
  addPendingEntry,
  markPendingRefused,
  readPendingEntries,
  removePendingEntry,
  updatePendingEntry,
  usePendingSyncStore,
  type NewPendingEntry,
  type PendingSyncEntry,
} from '../server/pendingSyncQueue';
import { apiFailure } from '../server/testSupport';
import {
  classifyFailure,
  isRetryableError,
  isServerRefusal,
  LocalFileRefusal,
  PermanentSyncError,
} from '../server/syncErrors';
import { PreRecordedHttpError } from '../server/uploadErrors';
import { fs } from '../shell';
import { setSyncNotifier, startPendingSync, stopPendingSyncForTests, syncPendingRecordings } from './pendingSync';
import { useRecordingStore } from './recordingStore';
import { installSaveWorld, type SaveWorld } from './saveTestServer';

describe('error classes', () => {
  it.each<[string, unknown, boolean, boolean, string]>([
    ['no answer', apiFailure(undefined, undefined, 'Network Error', 'ERR_NETWORK'), true, false, 'retry'],
    ['401', apiFailure(401, { message: 'Not signed in' }), false, true, 'unauthorized'],
    ['408', apiFailure(408, {}), true, true, 'retry'],
    ['429', apiFailure(429, {}), true, true, 'retry'],
    ['500', apiFailure(500, {}), true, true, 'retry'],
    ['422', apiFailure(422, {}), false, true, 'rejected'],
    ['PreRecordedHttpError 500', new PreRecordedHttpError(500, { message: 'x' }), false, true, 'refused'],
    ['PreRecordedHttpError 401', new PreRecordedHttpError(401, { message: 'x' }), false, true, 'unauthorized'],
    ['SyntaxError (a body that is not JSON)', new SyntaxError('Unexpected token <'), true, false, 'retry'],
    ['fs error', new Error('cannot write /x: No space left on device'), true, false, 'retry'],
    ['its own files unusable', new LocalFileRefusal('unreadable'), false, false, 'refused'],
    ['PermanentSyncError', new PermanentSyncError('gone'), false, false, 'permanent'],
  ])('%s', (_what, error, retryable, refusal, kind) => {
    expect([isRetryableError(error), isServerRefusal(error), classifyFailure(error)]).toEqual([retryable, refusal, kind]);
  });
});

let world: SaveWorld;
let notes: string[];
const ROOT = '/home/user/Downloads/VevurIviru';

beforeEach(() => {
  world = installSaveWorld();
  notes = [];
  setSyncNotifier((title) => void notes.push(title));
  useRecordingStore.getState().setSaveFailure(null);
  usePendingSyncStore.setState({ entries: [], syncing: false });
});
afterEach(() => {
  stopPendingSyncForTests();
  vi.useRealTimers();
  world.restore();
});

/** Parks a recording whose files exist, as a save that met no server does. */
async function park(id: string, over: Partial<NewPendingEntry> = {}): Promise<void> {
  const folder = `${ROOT}/${over.userId ?? 'u1'}/${id}`;
  await fs.mkdir(folder, { recursive: true });
  await fs.writeFile(`${folder}/recording.wav`, new Uint8Array(48));
  await fs.writeTextFile(`${folder}/transcript.json`, JSON.stringify({ segments: [], summary: 'done', action_items: null }));
  await addPendingEntry({
    id,
    userId: 'u1',
    kind: 'register-local',
    title: `Title ${id}`,
    tags: [],
    audioPath: `${folder}/recording.wav`,
    audioFileName: 'recording.wav',
    transcriptPath: `${folder}/transcript.json`,
    durationSeconds: 3,
    language: 'english',
    recordingType: 'live',
    createdAt: new Date().toISOString(),
    attachments: [],
    idempotencyKey: `key-${id}`,
    destinationOverride: null,
    destination: 'local',
    ...over,
  });
}

const cloud = { kind: 'upload-cloud' as const, destination: 's3', cloudProvider: 's3' as const };
const tried = (endpoint = 'register') => world.calls.filter((c) => c.endpoint === endpoint).map((c) => c.id);
const stored = async () => Object.fromEntries((await readPendingEntries()).map((e) => [e.id, e]));

describe('the queue', () => {
  it('50 operations at once lose nothing', async () => {
    await Promise.all([
      ...Array.from({ length: 30 }, (_, i) => park(`r${i}`)),
      ...Array.from({ length: 10 }, (_, i) => updatePendingEntry(`r${i}`, { title: `renamed ${i}` })),
      ...Array.from({ length: 10 }, (_, i) => markPendingRefused(`r${i + 10}`, 'no', { alerted: true, countAttempt: true })),
    ]);
    const all = await stored();
    expect(Object.keys(all)).toHaveLength(30);
    await Promise.all([removePendingEntry('r0'), park('late'), removePendingEntry('r29')]);
    expect(Object.keys(await stored()).sort()).toEqual(
      [...Array.from({ length: 28 }, (_, i) => `r${i + 1}`), 'late'].sort(),
    );
  });

  it('a stored value that is not an array reads as empty and is overwritten', async () => {
    world.settings.data.set('pendingRecordingSync', { not: 'a list' });
    expect(await readPendingEntries()).toEqual([]);
    await park('a');
    expect((world.settings.data.get('pendingRecordingSync') as PendingSyncEntry[]).map((e) => e.id)).toEqual(['a']);
  });

  it('re-adding an id replaces it first, with attempts and the refusal reset', async () => {
    await park('a');
    await park('b');
    await markPendingRefused('a', 'refused', { alerted: true, countAttempt: true });
    await park('a', { title: 'again' });
    const list = await readPendingEntries();
    expect(list.map((e) => e.id)).toEqual(['a', 'b']);
    expect(list[0]).toMatchObject({ title: 'again', attempts: 0, lastError: null });
    expect(list[0].refusedAt).toBeUndefined();
    expect(list[0].refusalAlerted).toBeUndefined();
  });
});

describe('a sync run', () => {
  it('walks oldest first; an unreachable B ends the walk with one more attempt, C waits', async () => {
    for (const id of ['A', 'B', 'C']) await park(id);
    world.script('register', 'ok', 'unreachable', 'ok');
    await syncPendingRecordings();
    expect(tried()).toEqual(['A', 'B']);
    const left = await stored();
    expect(Object.keys(left)).toEqual(['C', 'B']);
    expect(left.B.attempts).toBe(1);
    expect(notes).toEqual(['Recording synced']);
    expect(usePendingSyncStore.getState()).toMatchObject({ syncing: false });
  });

  it('a refused upload is kept, alerted once, skipped by plain runs and retried by runs that retry refusals', async () => {
    await park('R', cloud);
    await park('N');
    world.script('upload', 500);
    await syncPendingRecordings();
    expect((await stored()).R).toMatchObject({ attempts: 1, lastError: 'The server says 500.', refusalAlerted: true });
    expect(tried()).toEqual(['N']);
    expect(world.alerts()).toEqual([{ title: 'Saved on this device', message: 'The server says 500.' }]);

    await syncPendingRecordings();
    expect(tried('upload')).toEqual(['R']);
    await syncPendingRecordings({ retryRefused: true });
    expect(tried('upload')).toEqual(['R', 'R']);
    expect((await stored()).R.attempts).toBe(2);
    expect(world.alerts()).toHaveLength(1);
    world.script('upload', 'ok');
    await syncPendingRecordings({ retryRefused: true });
    expect(await stored()).toEqual({});
    expect(world.files().some((f) => f.includes('/R/'))).toBe(false);
  });

  it('a parked cloud upload sends its audio from disk, inside the recordings folder, never through the page', async () => {
    await park('S', cloud);
    world.script('upload', 'ok');
    await syncPendingRecordings();
    expect(await stored()).toEqual({});
    const audio = `${ROOT}/u1/S/recording.wav`;
    expect(world.double.callsTo('plugin:fs|read_file').map((c) => (c.args as { path: string }).path)).not.toContain(audio);
    const sent = world.double.callsTo('plugin:http|fetch').map((c) => JSON.parse(decodeURIComponent(c.options!.headers!['x-fetch'])).files);
    expect(sent).toContainEqual([expect.objectContaining({ path: audio, root: ROOT })]);
  });

  it('a 409 for a recording the server has counts as synced', async () => {
    await park('A');
    await park('B');
    world.registered.add('A');
    world.script('register', 409, 'ok');
    await syncPendingRecordings();
    expect(await stored()).toEqual({});
    expect(notes).toEqual(['2 recordings synced']);
  });

  it('a registration refused outright is dropped with the server\'s text; files stay; the walk goes on', async () => {
    await park('A');
    await park('B');
    world.script('register', 422, 'ok');
    await syncPendingRecordings();
    expect(await stored()).toEqual({});
    expect(useRecordingStore.getState().saveFailure).toEqual({ recordingName: 'Title A', message: 'Request failed' });
    expect(world.files()).toContain(`${ROOT}/u1/A/recording.wav`);
  });

  it.each([401, 503] as const)('%s keeps every entry; a 401 marks nothing', async (status) => {
    for (const id of ['A', 'B']) await park(id);
    world.script('register', status);
    await syncPendingRecordings();
    const left = await stored();
    expect(Object.keys(left)).toEqual(['B', 'A']);
    expect([left.A.attempts, left.B.attempts]).toEqual(status === 401 ? [0, 0] : [1, 0]);
    expect(world.alerts()).toEqual([]);
  });

  it('a missing audio file ends a cloud entry; an unreadable transcript is refused and the walk goes on', async () => {
    await park('gone', cloud);
    await park('bad', cloud);
    await park('ok', cloud);
    await fs.remove(`${ROOT}/u1/gone/recording.wav`);
    await fs.writeTextFile(`${ROOT}/u1/bad/transcript.json`, '{not json');
    await syncPendingRecordings();
    const left = await stored();
    expect(Object.keys(left)).toEqual(['bad']);
    expect(left.bad).toMatchObject({ attempts: 1, refusalAlerted: true });
    expect(useRecordingStore.getState().saveFailure).toEqual({
      recordingName: 'Title gone',
      message: "The recording's audio file is no longer on this computer.",
    });
    expect(tried('upload')).toEqual(['ok']);
  });

  it('stops when the user changes mid-walk; other users\' entries are never touched', async () => {
    await park('A');
    await park('B');
    await park('other', { userId: 'u9' });
    // The first registration is held on its way while another account signs in.
    const answer = apiClient.defaults.adapter as AxiosAdapter;
    let letGo!: () => void;
    const gate = new Promise<void>((r) => (letGo = r));
    apiClient.defaults.adapter = async (config) => {
      await gate;
      return answer(config);
    };
    const run = syncPendingRecordings();
    await vi.waitFor(() => expect(usePendingSyncStore.getState().syncing).toBe(true));
    world.signIn({ id: 'u2' } as never);
    letGo();
    await run;
    expect(tried()).toEqual(['A']);
    expect(Object.keys(await stored()).sort()).toEqual(['B', 'other']);
  });

  it('a save in flight is left alone; a second call joins the run', async () => {
    await park('A');
    const { savesInFlight } = await import('./savePipeline');
    savesInFlight.add('A');
    const [one, two] = [syncPendingRecordings(), syncPendingRecordings({ retryRefused: true })];
    expect(one).toBe(two);
    await one;
    expect(tried()).toEqual([]);
    savesInFlight.delete('A');
  });
});

describe('triggers', () => {
  it('the timer runs while entries wait; a sign-in runs at once and parks what was left in review', async () => {
    vi.useFakeTimers();
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    const parkedFor: string[] = [];
    useAuthStore.setState({ token: null, user: null });
    world.signIn(null);
    await park('A');
    world.script('register', 'unreachable');
    startPendingSync(async (user) => void parkedFor.push(user));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(tried()).toEqual([]);

    world.signIn({ id: 'u1' } as never);
    useAuthStore.setState({ token: 'tok', user: { id: 'u1' } as never });
    await vi.advanceTimersByTimeAsync(0);
    expect(parkedFor).toEqual(['u1']);
    expect(tried()).toEqual(['A']);
    expect(usePendingSyncStore.getState().entries.map((e) => e.id)).toEqual(['A']);

    await vi.advanceTimersByTimeAsync(59_000);
    expect(tried()).toEqual(['A']);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(tried()).toEqual(['A', 'A']);

    // Coming online retries refusals; the timer does not.
    await markPendingRefused('A', 'refused', { alerted: true, countAttempt: false });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(tried()).toEqual(['A', 'A']);
    win.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(tried()).toEqual(['A', 'A', 'A']);

    world.signIn(null);
    useAuthStore.setState({ token: null, user: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(usePendingSyncStore.getState().entries).toEqual([]);
    vi.unstubAllGlobals();
  });
});
