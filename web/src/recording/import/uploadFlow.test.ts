// @vitest-environment node
// The import against the shell double: how files go up (whole or in chunks, in order, with
// progress), the checks before anything is sent, following the job, Cancel, files that change
// while they go up, and the save of the result.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DoubleHttpAnswer } from '../../shell/double';
import { useUploadStore } from '../../server/uploadStore';
import { field, HOME, installImportWorld, patternBytes, sha256, type ImportWorld } from '../../testing/importTestSupport';
import { apiFailure } from '../../testing/serverFakes';
import { defaultUploadTitle, MAX_UPLOAD_BYTES, setUploadTimings, UPLOAD_POLL_INTERVAL_MS, UPLOAD_POLL_LIMIT_MS } from './limits';
import { discardUpload, FILE_CHANGED_TEXT, saveUpload, startUpload } from './uploadFlow';

const MiB = 1024 * 1024;
let w: ImportWorld;
let progress: Array<number | null>;
let unsubscribe: () => void;

function addFile(name: string, bytes: Uint8Array): string {
  const path = `${HOME}/Music/${name}`;
  w.double.system.files.set(path, bytes);
  return path;
}

/** A server whose job completes at the first status read. */
function serverThatTranscribes(extra: Partial<Record<string, unknown>> = {}) {
  w.routes.set('GET /database/pre-recorded/active', () => ({ data: null }));
  w.routes.set('POST /file/chunked/init', () => ({ data: { upload_id: 'up-1' } }));
  w.routes.set('GET /database/pre-recorded/job-1/status', () => ({
    data: { job_id: 'job-1', status: 'complete', duration_seconds: 61.5, transcript: [[0, 1.5, 'A', 'hello'], { text: 'there', start: 2, end: 3 }], ...extra },
  }));
  w.routes.set('POST /database/pre-recorded/job-1/discard', () => ({ data: null }));
  w.multipart = (_req, parts) => {
    if (field(parts, 'chunk_index') !== undefined) {
      return { body: { data: field(parts, 'is_last_chunk') === 'true' ? { combined_file_path: '/srv/combined/up-1' } : {} } };
    }
    return { body: { data: { job_id: 'job-1' } } };
  };
}

beforeEach(() => {
  w = installImportWorld();
  useUploadStore.getState().reset();
  setUploadTimings({ pollIntervalMs: UPLOAD_POLL_INTERVAL_MS, pollLimitMs: UPLOAD_POLL_LIMIT_MS });
  progress = [];
  unsubscribe = useUploadStore.subscribe((s, before) => {
    if (s.progress !== before.progress && s.progress !== null) progress.push(s.progress);
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  unsubscribe();
  vi.useRealTimers();
  vi.restoreAllMocks();
  w.restore();
});

describe('how a file goes up', { timeout: 30_000 }, () => {
  it.each([
    ['exactly 10 MiB goes up whole', 10 * MiB, ['/database/pre-recorded/upload'], [0, 50, 100]],
    ['one byte more goes up in 3 chunks', 10 * MiB + 1, ['/file/chunked/upload', '/file/chunked/upload', '/file/chunked/upload', '/database/pre-recorded/upload-chunked'], [0, 33, 67, 100]],
  ])('%s', async (_what, size, paths, steps) => {
    serverThatTranscribes();
    const bytes = patternBytes(size, 5);
    await startUpload(addFile('Interview.MP3', bytes));
    expect(useUploadStore.getState()).toMatchObject({ phase: 'ready', jobId: 'job-1', durationSeconds: 61.5 });
    expect(w.sent.map((s) => s.path)).toEqual(paths);
    expect(progress).toEqual(steps);
    const files = w.sent.flatMap((s) => s.parts.filter((p) => p.bytes));
    const joined = new Uint8Array(files.reduce((n, p) => n + p.bytes!.length, 0));
    files.reduce((at, p) => (joined.set(p.bytes!, at), at + p.bytes!.length), 0);
    expect(await sha256(joined)).toBe(await sha256(bytes));
    if (files.length > 1) {
      expect(files.map((p) => p.bytes!.length)).toEqual([5 * MiB, 5 * MiB, 1]);
      expect(w.sent.slice(0, 3).map((s) => s.parts.map((p) => p.value ?? `file:${p.fileName}`))).toEqual([
        ['up-1', '0', 'false', 'true', 'file:chunk'],
        ['up-1', '1', 'false', 'true', 'file:chunk'],
        ['up-1', '2', 'true', 'true', 'file:chunk'],
      ]);
      expect(JSON.parse(w.json.find((c) => c.url === '/file/chunked/init')!.data as string)).toEqual({
        total_chunks: 3, total_size_bytes: size, file_extension: 'mp3', original_filename: 'Interview.MP3', language: 'english', purpose: 'prerecorded',
      });
      expect(w.sent[3].parts.map((p) => p.name)).toEqual(['combined_file_path', 'file_name', 'language', 'idempotency_key']);
      expect(field(w.sent[3].parts, 'combined_file_path')).toBe('/srv/combined/up-1');
    } else {
      expect(w.sent[0].parts.map((p) => p.name)).toEqual(['audio_file', 'file_name', 'language', 'idempotency_key']);
      expect(w.sent[0].parts[0].fileName).toBe('Interview.MP3');
    }
    expect(useUploadStore.getState().transcript).toEqual([
      { start: 0, end: 1.5, speaker: 'A', text: 'hello' },
      { text: 'there', start: 2, end: 3 },
    ]);
  });

  it('chunks never pass through the page: each is a range of the file that the native side sends', async () => {
    serverThatTranscribes();
    const path = addFile('long.wav', patternBytes(12 * MiB + 333, 9));
    await startUpload(path);
    expect(useUploadStore.getState().phase).toBe('ready');
    expect(w.double.callsTo('plugin:fs|read')).toEqual([]);
    expect(w.double.callsTo('plugin:fs|read_file')).toEqual([]);
    const ranges = w.double.callsTo('plugin:http|fetch')
      .map((c) => JSON.parse(decodeURIComponent(c.options!.headers!['x-fetch'])).files)
      .filter(Boolean)
      .map(([f]) => [f.path, f.offset, f.length]);
    expect(ranges).toEqual([[path, 0, 5 * MiB], [path, 5 * MiB, 5 * MiB], [path, 10 * MiB, 2 * MiB + 333]]);
  });

  it.each([
    ['shrinks', (f: Uint8Array) => f.slice(0, 7 * MiB)],
    ['grows', (f: Uint8Array) => {
      const more = new Uint8Array(f.length + 3);
      more.set(f);
      return more;
    }],
  ])('a file that %s while it goes up fails before its last chunk', async (_what, change) => {
    serverThatTranscribes();
    const path = addFile('meeting.wav', patternBytes(11 * MiB, 3));
    const inner = w.multipart;
    w.multipart = (req, parts) => {
      if (field(parts, 'chunk_index') === '1') w.double.system.files.set(path, change(w.double.system.files.get(path)!));
      return inner(req, parts);
    };
    await startUpload(path);
    expect(useUploadStore.getState()).toMatchObject({ phase: 'error', error: FILE_CHANGED_TEXT });
    expect(w.sent.map((s) => field(s.parts, 'chunk_index') ?? s.path)).toEqual(['0', '1']);
  });

  it('a file that shrinks while a chunk is being sent fails with the same text', async () => {
    serverThatTranscribes();
    const path = addFile('meeting.wav', patternBytes(11 * MiB, 3));
    const inner = w.multipart;
    w.multipart = (req, parts) => {
      if (field(parts, 'chunk_index') !== '1') return inner(req, parts);
      w.double.system.files.set(path, w.double.system.files.get(path)!.slice(0, 6 * MiB));
      throw new Error('the upload to https://api.example stopped: the file changed while it was being sent');
    };
    await startUpload(path);
    expect(useUploadStore.getState()).toMatchObject({ phase: 'error', error: FILE_CHANGED_TEXT });
  });
});

describe('checks before anything is sent', () => {
  it.each([
    ['Interview.MP3', 1000, null],
    ['notes.ogg', 1000, 'Unsupported file type ".ogg". Use WAV, MP3 or M4A.'],
    ['README', 1000, 'Unsupported file type ".readme". Use WAV, MP3 or M4A.'],
    ['big.wav', MAX_UPLOAD_BYTES + 1, 'That file is larger than the 1 GB limit.'],
  ])('%s of %d bytes', async (name, size, error) => {
    serverThatTranscribes();
    const path = `${HOME}/Music/${name}`;
    w.double.system.files.set(path, new Uint8Array(0));
    w.double.handle('plugin:fs|stat', () => ({ isFile: true, isDirectory: false, size }));
    w.double.system.files.set(path, patternBytes(size > 10 * MiB ? 0 : size));
    await startUpload(path);
    if (error) {
      expect(useUploadStore.getState()).toMatchObject({ phase: 'error', error });
      expect(w.json).toEqual([]);
      expect(w.sent).toEqual([]);
    } else {
      expect(useUploadStore.getState().phase).toBe('ready');
    }
  });

  it('exactly 1 GiB is accepted and goes up in 205 chunks', async () => {
    serverThatTranscribes();
    // The size on paper only: the double's file is empty, so the first chunk reads short.
    const path = addFile('huge.wav', new Uint8Array(0));
    w.double.handle('plugin:fs|stat', () => ({ isFile: true, isDirectory: false, size: MAX_UPLOAD_BYTES }));
    await startUpload(path);
    expect(JSON.parse(w.json.find((c) => c.url === '/file/chunked/init')!.data as string).total_chunks).toBe(205);
  });

  it.each([
    ['complete', 'ready', null],
    ['processing', 'error', 'Another upload is still being transcribed. Finish or discard it first.'],
  ])('an active job that is %s', async (status, phase, error) => {
    serverThatTranscribes();
    w.routes.set('GET /database/pre-recorded/active', () => ({ data: { job_id: 'old', status } }));
    await startUpload(addFile('a.wav', patternBytes(100)));
    expect(useUploadStore.getState()).toMatchObject({ phase, error });
    expect(w.sent).toHaveLength(phase === 'ready' ? 1 : 0);
  });
});

describe('following the job', () => {
  const answers = (list: Array<() => unknown>) => {
    let i = 0;
    w.routes.set('GET /database/pre-recorded/job-1/status', () => list[Math.min(i++, list.length - 1)]());
  };
  it.each([
    ['complete after two reads', [() => ({ data: { status: 'processing' } }), () => ({ data: { status: 'complete' } })], 'ready', null],
    ['failed with an empty detail', [() => ({ data: { status: 'failed', error_detail: '' } })], 'error', 'Transcription failed.'],
    ['failed with a detail', [() => ({ data: { status: 'failed', error_detail: 'No speech found.' } })], 'error', 'No speech found.'],
    ['a read that fails', [() => ({ data: { status: 'queued' } }), () => { throw new Error('socket hang up'); }], 'error', 'socket hang up'],
    ['never finishing', [() => ({ data: { status: 'processing' } })], 'error', 'Transcription is taking longer than expected. Check back shortly.'],
  ])('%s', async (_what, list, phase, error) => {
    vi.useFakeTimers();
    serverThatTranscribes();
    answers(list);
    const run = startUpload(addFile('a.wav', patternBytes(100)));
    await vi.advanceTimersByTimeAsync(UPLOAD_POLL_LIMIT_MS + UPLOAD_POLL_INTERVAL_MS);
    await run;
    expect(useUploadStore.getState()).toMatchObject({ phase, error });
    const reads = w.json.filter((c) => c.url?.endsWith('/status')).length;
    expect(reads).toBe(_what === 'never finishing' ? UPLOAD_POLL_LIMIT_MS / UPLOAD_POLL_INTERVAL_MS : list.length);
  });
});

describe('Cancel', () => {
  it('during chunk 2: the chunk is aborted, no chunk 3 and no finalisation go', async () => {
    serverThatTranscribes();
    const inner = w.multipart;
    let reached = () => {};
    const atChunk2 = new Promise<void>((r) => (reached = r));
    w.multipart = (req, parts) => {
      if (field(parts, 'chunk_index') === '1') {
        reached();
        return new Promise(() => {});
      }
      return inner(req, parts);
    };
    const run = startUpload(addFile('meeting.wav', patternBytes(11 * MiB)));
    await atChunk2;
    await discardUpload();
    await run;
    expect(w.sent.map((s) => field(s.parts, 'chunk_index') ?? s.path)).toEqual(['0', '1']);
    expect(w.double.callsTo('plugin:http|fetch_cancel')).toHaveLength(1);
    expect(useUploadStore.getState().phase).toBe('idle');
  });

  it('a job that the server reports after Cancel is discarded there', async () => {
    serverThatTranscribes();
    let answer: (a: DoubleHttpAnswer) => void = () => {};
    w.multipart = () => new Promise<DoubleHttpAnswer>((r) => (answer = r));
    const run = startUpload(addFile('short.wav', patternBytes(1000)));
    await vi.waitFor(() => expect(w.sent).toHaveLength(1));
    await discardUpload();
    expect(w.json.some((c) => c.url?.includes('/discard'))).toBe(false);
    answer({ body: { data: { job_id: 'job-1' } } });
    await run;
    await vi.waitFor(() => expect(w.json.map((c) => c.url)).toContain('/database/pre-recorded/job-1/discard'));
    expect(w.json.some((c) => c.url?.endsWith('/status'))).toBe(false);
    expect(useUploadStore.getState().phase).toBe('idle');
  });

  it('while transcribing: polling stops and the job is discarded', async () => {
    vi.useFakeTimers();
    serverThatTranscribes();
    w.routes.set('GET /database/pre-recorded/job-1/status', () => ({ data: { status: 'processing' } }));
    const run = startUpload(addFile('a.wav', patternBytes(100)));
    await vi.advanceTimersByTimeAsync(UPLOAD_POLL_INTERVAL_MS);
    await discardUpload();
    await vi.advanceTimersByTimeAsync(UPLOAD_POLL_INTERVAL_MS * 5);
    await run;
    expect(w.json.filter((c) => c.url?.endsWith('/status'))).toHaveLength(2);
    expect(w.json.map((c) => c.url)).toContain('/database/pre-recorded/job-1/discard');
  });
});

it.each([
  ['Weekly sync.final.m4a', 'Weekly sync.final'],
  [`${'x'.repeat(60)}.wav`, 'x'.repeat(50)],
  ['.wav', ''],
  ['notes', 'notes'],
  [null, 'Uploaded recording'],
])('defaultUploadTitle(%s)', (name, title) => {
  expect(defaultUploadTitle(name)).toBe(title);
});

describe('saving the result', () => {
  const NAME = 'Q3 "plan"; déjà vu.wav';
  async function transcribed(): Promise<string> {
    serverThatTranscribes();
    const path = addFile(NAME, patternBytes(4000, 2));
    await startUpload(path);
    expect(useUploadStore.getState().phase).toBe('ready');
    w.sent.length = 0;
    return path;
  }

  it('on this device: the file is copied under its own name beside transcript.json and registered as pre-recorded', async () => {
    const path = await transcribed();
    const registered: unknown[] = [];
    w.routes.set('POST /database/upload', (_c, body) => (registered.push(body), { data: { id: (body as { id: string }).id } }));
    expect(await saveUpload('Planning', ['a'], 'local')).toBe(true);
    const [body] = registered as Array<Record<string, unknown>>;
    const folder = `${HOME}/Downloads/VevurIviru/7/${body.id}`;
    expect(body).toMatchObject({ file_name: 'Planning', file_url: `${folder}/${NAME}`, transcript_location: `${folder}/transcript.json`, recording_type: 'pre-recorded', pre_recorded_job_id: 'job-1', duration: 62 });
    expect(w.double.system.files.get(`${folder}/${NAME}`)).toEqual(w.double.system.files.get(path));
    expect(JSON.parse(new TextDecoder().decode(w.double.system.files.get(`${folder}/transcript.json`))).segments).toHaveLength(2);
    expect(w.double.callsTo('plugin:fs|copy_file')).toHaveLength(1);
    expect(w.double.callsTo('plugin:fs|read_file')).toHaveLength(1); // the upload's, not the save's
    expect(useUploadStore.getState().phase).toBe('idle');
  });

  it('a failed save keeps the dialog with the text; the retry writes the same folder and a lost answer (409) counts as saved', async () => {
    await transcribed();
    const ids: string[] = [];
    let attempt = 0;
    w.routes.set('POST /database/upload', (_c, body) => {
      ids.push((body as { id: string }).id);
      attempt++;
      if (attempt === 1) throw new Error('Network Error');
      throw apiFailure(409, { message: 'A recording with this id exists already' });
    });
    expect(await saveUpload('Planning', [], 'local')).toBe(false);
    expect(useUploadStore.getState()).toMatchObject({ phase: 'ready', error: 'Network Error' });
    expect(w.double.system.stores.get('quorbel-desktop.json')?.has('pendingRecordingSync') ?? false).toBe(false);
    w.routes.set(`GET /database/recording/${ids[0]}`, () => ({ data: { id: ids[0] } }));
    expect(await saveUpload('Planning', [], 'local')).toBe(true);
    expect(ids[1]).toBe(ids[0]);
    const folders = [...w.double.system.dirs].filter((d) => d.startsWith(`${HOME}/Downloads/VevurIviru/7/`));
    expect(folders).toEqual([`${HOME}/Downloads/VevurIviru/7/${ids[0]}`]);
  });

  it('to the cloud: the audio part is streamed from the picked file with one key for every attempt', async () => {
    const path = await transcribed();
    let attempt = 0;
    w.multipart = () => (++attempt === 1 ? { status: 503, body: { message: 'Busy' } } : { status: 201, body: { data: { id: 'srv-9' } } });
    expect(await saveUpload('Planning', ['x'], 's3')).toBe(false);
    expect(useUploadStore.getState()).toMatchObject({ phase: 'ready', error: 'Busy' });
    expect(await saveUpload('Planning', ['x'], 's3')).toBe(true);
    const [first, second] = w.sent;
    expect(first.parts[0]).toMatchObject({ name: 'audio_file', fileName: 'Q3 %22plan%22; déjà vu.wav', bytes: w.double.system.files.get(path) });
    expect(field(first.parts, 'recording_type')).toBe('pre-recorded');
    expect(field(first.parts, 'pre_recorded_job_id')).toBe('job-1');
    expect(field(second.parts, 'idempotency_key')).toBe(field(first.parts, 'idempotency_key'));
    expect(field(second.parts, 'existing_recording_id')).toBe(field(first.parts, 'existing_recording_id'));
    const fetches = w.double.callsTo('plugin:http|fetch').map((c) => JSON.parse(decodeURIComponent(c.options!.headers!['x-fetch'])));
    expect(fetches.at(-1).files).toEqual([expect.objectContaining({ path })]);
  });
});
