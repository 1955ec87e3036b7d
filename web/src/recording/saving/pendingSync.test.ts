// @vitest-environment node
// The queue's rules and the sync loop against the in-memory files, a scripted server and a fake
// clock: error classes, serialised queue operations, the walk's order and stops, and triggers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AxiosAdapter } from 'axios';

import { apiClient } from '../../server/apiClient';
import { useAuthStore } from '../../server/authStore';
import {
  addPendingEntry,
  deletePendingEntry,
  markPendingRefused,
  refreshPendingStore,
  readPendingEntries,
  removePendingEntry,
  updatePendingEntry,
  usePendingSyncStore,
  type NewPendingEntry,
  type PendingSyncEntry,
} from '../../server/pendingSyncQueue';
import {
  classifyFailure,
  isRetryableError,
  isServerRefusal,
  LocalFileRefusal,
  mayHaveReachedServer,
  PermanentSyncError,
} from '../../server/syncErrors';
import { PreRecordedHttpError } from '../../server/uploadErrors';
import { fs } from '../../shell';
import { installSaveWorld, type SaveWorld } from '../../testing/saveTestServer';
import { apiFailure } from '../../testing/serverFakes';
import { useRecordingStore } from '../state/recordingStore';
import { setSyncNotifier, startPendingSync, stopPendingSyncForTests, syncPendingRecordings } from './pendingSync';

describe('error classes', () => {
  // retryable, a refusal, its kind, and whether the server may have done it all the same
  it.each<[string, unknown, boolean, boolean, string, boolean]>([
    ['no answer', apiFailure(undefined, undefined, 'Network Error', 'ERR_NETWORK'), true, false, 'retry', false],
    ['a time-out', apiFailure(undefined, undefined, 'timeout of 5000ms exceeded', 'ECONNABORTED'), true, false, 'retry', true],
    ['401', apiFailure(401, { message: 'Not signed in' }), false, true, 'unauthorized', false],
    ['408', apiFailure(408, {}), true, true, 'retry', false],
    ['429', apiFailure(429, {}), true, true, 'retry', false],
    ['500', apiFailure(500, {}), true, true, 'retry', true],
    ['422', apiFailure(422, {}), false, true, 'rejected', false],
    ['PreRecordedHttpError 500', new PreRecordedHttpError(500, { message: 'x' }), false, true, 'refused', true],
    ['PreRecordedHttpError 401', new PreRecordedHttpError(401, { message: 'x' }), false, true, 'unauthorized', false],
    ['SyntaxError (a body that is not JSON)', new SyntaxError('Unexpected token <'), true, false, 'retry', true],
    ['the native client: not reached', new Error('could not reach https://api.example: Connection refused'), true, false, 'retry', false],
    ['the native client: timed out', new Error('the request to https://api.example timed out'), true, false, 'retry', true],
    ['the native client: the answer broke off', new Error('the answer from https://api.example broke off: reset'), true, false, 'retry', true],
    ['fs error', new Error('cannot write /x: No space left on device'), true, false, 'retry', false],
    ['its own files unusable', new LocalFileRefusal('unreadable'), false, false, 'refused', false],
    ['PermanentSyncError', new PermanentSyncError('gone'), false, false, 'permanent', false],
  ])('%s', (_what, error, retryable, refusal, kind, reached) => {
    expect([isRetryableError(error), isServerRefusal(error), classifyFailure(error), mayHaveReachedServer(error)]).toEqual([
      retryable,
      refusal,
      kind,
      reached,
    ]);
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

/** Holds every answer of the scripted server until the returned function is called. */
function holdAnswers(): () => void {
  const answer = apiClient.defaults.adapter as AxiosAdapter;
  let letGo!: () => void;
  const gate = new Promise<void>((r) => (letGo = r));
  apiClient.defaults.adapter = async (config) => {
    await gate;
    return answer(config);
  };
  return letGo;
}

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

  it("a parked cloud upload sends its audio from disk, inside its owner's folder, never through the page", async () => {
    await park('S', cloud);
    world.script('upload', 'ok');
    await syncPendingRecordings();
    expect(await stored()).toEqual({});
    const audio = `${ROOT}/u1/S/recording.wav`;
    expect(world.double.callsTo('plugin:fs|read_file').map((c) => (c.args as { path: string }).path)).not.toContain(audio);
    // It is opened (to know it can be read) only within that folder too.
    expect(world.double.callsTo('plugin:fs|open').map((c) => c.args)).toEqual([{ path: audio, options: { read: true }, root: `${ROOT}/u1` }]);
    const sent = world.double.callsTo('plugin:http|fetch').map((c) => JSON.parse(decodeURIComponent(c.options!.headers!['x-fetch'])).files);
    expect(sent).toContainEqual([expect.objectContaining({ path: audio, root: `${ROOT}/u1` })]);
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
    const letGo = holdAnswers();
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

/** Parks a cloud entry with photos whose files exist. */
async function parkWithPhotos(id: string, names: string[], over: Partial<NewPendingEntry> = {}): Promise<void> {
  const folder = `${ROOT}/u1/${id}/attachments`;
  await fs.mkdir(folder, { recursive: true });
  for (const n of names) await fs.writeFile(`${folder}/${n}`, new Uint8Array([1, 2, 3]));
  const attachments = names.map((n) => ({ path: `${folder}/${n}`, fileName: n, contentType: 'image/png', timestampSec: 1 }));
  await park(id, { ...cloud, attachments, ...over });
}

/** Holds the next cloud upload until the returned release is called; `arrived` once it is sent. */
function holdUpload() {
  const http = world.double.system.http!;
  let release!: () => void;
  let arrived!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  const sent = new Promise<void>((r) => (arrived = r));
  world.double.system.http = async (req) => {
    if (req.url.endsWith('/database/cloud/upload')) {
      world.double.system.http = http;
      arrived();
      await gate;
    }
    return http(req);
  };
  return { release, sent };
}

describe('the recordings folder', () => {
  // What is gone when the walk comes; whether the entry ends (for good) or waits, untold.
  it.each<[string, 'waits' | 'ends', (id: string) => string]>([
    ['the recordings root (Downloads renamed or not mounted)', 'waits', () => ROOT],
    ["the user's folder", 'waits', () => `${ROOT}/u1`],
    ['the recording folder', 'waits', (id) => `${ROOT}/u1/${id}`],
    ['the audio, from a recording folder that is there', 'ends', (id) => `${ROOT}/u1/${id}/recording.wav`],
  ])('%s gone: the cloud entry %s', async (_what, outcome, gone) => {
    await park('A', cloud);
    const files = world.double.system;
    const path = gone('A');
    for (const f of [...files.files.keys()]) if (f === path || f.startsWith(`${path}/`)) files.files.delete(f);
    for (const d of [...files.dirs]) if (d === path || d.startsWith(`${path}/`)) files.dirs.delete(d);

    await syncPendingRecordings({ retryRefused: true });
    await syncPendingRecordings({ retryRefused: true });
    expect(tried('upload')).toEqual([]);
    const left = await stored();
    if (outcome === 'waits') {
      expect(left.A).toMatchObject({ attempts: 0, lastError: null });
      expect(left.A.refusedAt).toBeUndefined();
      expect(useRecordingStore.getState().saveFailure).toBeNull();
    } else {
      expect(left).toEqual({});
      expect(useRecordingStore.getState().saveFailure).toEqual({ recordingName: 'Title A', message: "The recording's audio file is no longer on this computer." });
    }
    expect(world.alerts()).toEqual([]);
  });

  it('a waiting entry does not hold up the next one, and is sent once its folder is back', async () => {
    await park('A', cloud);
    await park('B', cloud);
    const moved = [...world.double.system.files].filter(([p]) => p.startsWith(`${ROOT}/u1/A/`));
    for (const [p] of moved) world.double.system.files.delete(p);
    world.double.system.dirs.delete(`${ROOT}/u1/A`);
    await syncPendingRecordings();
    expect(tried('upload')).toEqual(['B']);
    world.double.system.dirs.add(`${ROOT}/u1/A`);
    for (const [p, b] of moved) world.double.system.files.set(p, b);
    await syncPendingRecordings();
    expect(tried('upload')).toEqual(['B', 'A']);
    expect(await stored()).toEqual({});
  });
});

describe('a review marker left beside a parked save', () => {
  // A kill between the two steps of the review's release (its index entry, then its marker) leaves
  // the marker of a recording whose entry is queued: the finish ends that review.
  it.each([
    ['to the cloud: the marker goes, and the emptied folder with it', cloud, false],
    ['on this device: the marker goes, the audio stays', {}, true],
  ])('%s', async (_what, over, audioStays) => {
    await park('K', over);
    await fs.writeTextFile(`${ROOT}/u1/K/review-marker.json`, JSON.stringify({ userId: 'u1', startedAt: '2026-01-01T00:00:00Z', durationSeconds: 1, language: 'english' }));
    world.script(audioStays ? 'register' : 'upload', 'ok');
    await syncPendingRecordings();
    expect(await stored()).toEqual({});
    expect(await fs.exists(`${ROOT}/u1/K/review-marker.json`)).toBe(false);
    expect(await fs.exists(`${ROOT}/u1/K/recording.wav`)).toBe(audioStays);
    expect(await fs.exists(`${ROOT}/u1/K`)).toBe(audioStays);
  });
});

describe('one sign-in per finish', () => {
  it('every request of a finish carries its token; after another user signs in nothing is sent with theirs, and the photos left wait for the owner', async () => {
    await parkWithPhotos('A', ['p1.png', 'p2.png'], { destination: null, destinationOverride: null, kind: 'register-local', cloudProvider: undefined });
    // No summary yet: the finish asks for one.
    await fs.writeTextFile(`${ROOT}/u1/A/transcript.json`, JSON.stringify({ segments: [{ text: 'Hello.' }], summary: null, action_items: null }));
    const { useStoragePreferenceStore } = await import('../../server/storagePreference');
    useStoragePreferenceStore.setState({ preference: 'onedrive' });
    // Another user signs in while the finish's first request (the owner's policy) is on its way.
    const answer = apiClient.defaults.adapter as AxiosAdapter;
    let letGo!: () => void;
    const gate = new Promise<void>((r) => (letGo = r));
    let reached!: () => void;
    const onItsWay = new Promise<void>((r) => (reached = r));
    apiClient.defaults.adapter = async (config) => {
      if (config.url?.includes('/policy')) {
        reached();
        await gate;
      }
      return answer(config);
    };
    const run = syncPendingRecordings();
    await onItsWay;
    world.signIn({ id: 'u2' } as never, 'tok2');
    letGo();
    await run;
    // The summary is on its way unawaited, then stored with the recording: wait for both.
    await vi.waitFor(() => expect(world.calls).toHaveLength(4));

    expect(world.calls.map((c) => [c.endpoint, c.token])).toEqual([
      ['policy', 'tok'],
      ['upload', 'tok'],
      ['summary', 'tok'],
      ['other', 'tok'],
    ]);
    expect(await stored()).toEqual({});
    const photos = ['p1.png', 'p2.png'].map((n) => `${ROOT}/u1/A/attachments/${n}`);
    for (const p of photos) expect(world.files()).toContain(p);
    expect(world.settings.data.get('pendingAttachmentSync')).toEqual([
      expect.objectContaining({ recordingId: 'A', userId: 'u1', attachments: photos.map((path) => expect.objectContaining({ path })) }),
    ]);

    // The other user's walk leaves them alone; the owner's next walk sends them with the owner's token.
    await syncPendingRecordings();
    expect(tried('attachment')).toEqual([]);
    world.signIn({ id: 'u1' } as never, 'tok');
    await syncPendingRecordings();
    expect(world.calls.filter((c) => c.endpoint === 'attachment').map((c) => [c.id, c.token])).toEqual([
      ['A', 'tok'],
      ['A', 'tok'],
    ]);
    expect(world.settings.data.get('pendingAttachmentSync')).toEqual([]);
    // Sent, the cloud-saved recording leaves nothing behind: not even its folder.
    expect(world.files().filter((f) => f.includes('/A/'))).toEqual([]);
    expect([...world.double.system.dirs].filter((d) => d.startsWith(`${ROOT}/u1/A`))).toEqual([]);
    useStoragePreferenceStore.setState({ preference: 'local' });
  });

  it("a 401 for a finish's earlier session does not sign out the user who signed in since", async () => {
    const { registerUnauthorizedHandler } = await import('../../server/apiClient');
    const signedOut = vi.fn();
    registerUnauthorizedHandler(signedOut);
    await park('A');
    const letGo = holdAnswers();
    world.script('register', 401);
    const run = syncPendingRecordings();
    await vi.waitFor(() => expect(usePendingSyncStore.getState().syncing).toBe(true));
    world.signIn({ id: 'u2' } as never, 'tok2');
    letGo();
    await run;
    expect(world.calls.map((c) => [c.endpoint, c.token])).toEqual([['register', 'tok']]);
    expect(signedOut).not.toHaveBeenCalled();
    registerUnauthorizedHandler(() => {});
  });

  it('a photo whose upload fails stays on disk and is sent by a later walk; the others go', async () => {
    await parkWithPhotos('A', ['p1.png', 'p2.png']);
    world.script('attachment', 500, 'ok');
    await syncPendingRecordings();
    expect(await stored()).toEqual({});
    expect(world.files().filter((f) => f.includes('/A/'))).toEqual([`${ROOT}/u1/A/attachments/p1.png`]);
    await syncPendingRecordings();
    expect(tried('attachment')).toEqual(['A', 'A', 'A']);
    expect(world.files().filter((f) => f.includes('/A/'))).toEqual([]);
    expect([...world.double.system.dirs].filter((d) => d.startsWith(`${ROOT}/u1/A`))).toEqual([]);
  });
});

describe('deleting a parked save', () => {
  /** Holds the answers of the API calls to `path` until the returned release; `arrived` once one is sent. */
  function holdCallsTo(path: string) {
    const answer = apiClient.defaults.adapter as AxiosAdapter;
    let release!: () => void;
    let arrive!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const arrived = new Promise<void>((r) => (arrive = r));
    apiClient.defaults.adapter = async (config) => {
      if (config.url?.includes(path)) {
        arrive();
        await gate;
      }
      return answer(config);
    };
    return { release, arrived };
  }
  const summaryDropped = () => vi.mocked(console.info).mock.calls.some(([m]) => String(m).startsWith('[auto-summary] dropped'));

  // What happens around the delete; then what the server was asked, by endpoint and id.
  it.each<[string, () => Promise<void>, string[]]>([
    [
      "while its upload is on the way: the delete waits for it, then the server's row goes too",
      async () => {
        await parkWithPhotos('A', ['p1.png']);
        await refreshPendingStore();
        const held = holdUpload();
        const run = syncPendingRecordings();
        await held.sent;
        const deleted = deletePendingEntry('A');
        held.release();
        await Promise.all([run, deleted]);
      },
      ['upload A', 'attachment A', 'delete A'],
    ],
    [
      'before its finish begins: nothing is sent',
      async () => {
        await park('A');
        await refreshPendingStore();
        await Promise.all([deletePendingEntry('A'), syncPendingRecordings()]);
      },
      [],
    ],
    [
      'after a finish whose answer was lost (the server stored it): the server is asked, and its row goes',
      async () => {
        await park('A');
        await refreshPendingStore();
        world.script('register', 'lost');
        await syncPendingRecordings();
        expect((await stored()).A).toMatchObject({ attempts: 1, mayBeOnServer: true });
        await deletePendingEntry('A');
        expect(world.registered.has('A')).toBe(false);
      },
      ['register A', 'exists A', 'delete A'],
    ],
    [
      'while the automatic summary of its finish is on the way: the summary is dropped, no transcript comes back',
      async () => {
        await park('A');
        await fs.writeTextFile(`${ROOT}/u1/A/transcript.json`, JSON.stringify({ segments: [{ text: 'Hello.' }], summary: null, action_items: null }));
        await refreshPendingStore();
        const summary = holdCallsTo('/generate-summary');
        const register = holdCallsTo('/database/upload');
        const run = syncPendingRecordings();
        await register.arrived;
        const deleted = deletePendingEntry('A');
        register.release();
        await Promise.all([run, deleted]);
        summary.release();
        // The summary's last step either writes the transcript or is dropped.
        await vi.waitFor(() => expect(summaryDropped() || world.files().length > 0).toBe(true));
      },
      ['register A', 'delete A', 'summary'],
    ],
  ])('%s', async (_what, act, asked) => {
    await act();
    expect(world.calls.map((c) => [c.endpoint, c.id].filter(Boolean).join(' '))).toEqual(asked);
    expect(await stored()).toEqual({});
    expect(world.files()).toEqual([]);
  });

  it('after a finish whose answer was lost, with the server out of reach: the delete fails and the entry stays', async () => {
    await park('A');
    await refreshPendingStore();
    world.script('register', 'lost');
    await syncPendingRecordings();
    world.script('register', 'unreachable');
    const answer = apiClient.defaults.adapter as AxiosAdapter;
    apiClient.defaults.adapter = async (config) => {
      if (config.method === 'get') throw apiFailure(undefined, undefined, 'Network Error', 'ERR_NETWORK');
      return answer(config);
    };
    await expect(deletePendingEntry('A')).rejects.toThrow(/Could not ask the server/);
    expect(Object.keys(await stored())).toEqual(['A']);
    expect(world.files()).toContain(`${ROOT}/u1/A/recording.wav`);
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
