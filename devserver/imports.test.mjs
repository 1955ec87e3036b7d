import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, beforeEach, test } from 'node:test';

import { NOT_AUDIO_DETAIL, setImportScript } from './routes/imports.mjs';
import { apiCall, signIn } from './testSignIn.mjs';
import { startServer, STAND_IN_NOTE } from './server.mjs';

let s;
let auth;
let other;
before(async () => {
  s = await startServer({ otpCode: '1234' });
  auth = await signIn(s, 'imp@example.com');
  other = await signIn(s, 'other-imp@example.com');
});
after(() => s.close());
beforeEach(() => {
  setImportScript(s.ctx, { pollsToComplete: 2, failWith: null, activeJob: null, holdChunk: null });
  s.clearFaults();
});

const call = (method, path, body, headers = auth) => apiCall(s, method, path, body, headers);
const formOf = (entries) => {
  const f = new FormData();
  for (const [k, v, name] of entries) (v instanceof Uint8Array ? f.append(k, new Blob([v]), name) : f.append(k, v));
  return f;
};
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
const chunk = (uploadId, index, last, bytes) =>
  call('POST', '/file/chunked/upload', formOf([['upload_id', uploadId], ['chunk_index', String(index)], ['is_last_chunk', String(last)], ['skip_processing', 'true'], ['chunk_file', bytes, 'chunk']]));

async function poll(jobId, times) {
  let last;
  for (let i = 0; i < times; i++) last = await call('GET', `/database/pre-recorded/${jobId}/status`);
  return last;
}

test('chunks are joined on disk in order into the job\'s file, which is then transcribed', async () => {
  const bytes = crypto.randomBytes(3 * 1024 * 1024 + 5);
  bytes.write('RIFF', 0, 'latin1');
  bytes.write('WAVE', 8, 'latin1');
  const pieces = [bytes.subarray(0, 2 * 1024 * 1024), bytes.subarray(2 * 1024 * 1024)];
  const init = await call('POST', '/file/chunked/init', { total_chunks: 2, total_size_bytes: bytes.length, file_extension: 'wav', original_filename: 'Q3 "plan"; déjà vu.wav', language: 'english', purpose: 'prerecorded' });
  const uploadId = init.body.data.upload_id;
  assert.equal((await chunk(uploadId, 1, true, pieces[1])).status, 409, 'out of order');
  assert.equal((await chunk(uploadId, 0, false, pieces[0])).body.data.combined_file_path, undefined);
  const last = await chunk(uploadId, 1, true, pieces[1]);
  const combined = last.body.data.combined_file_path;
  assert.ok(combined);
  const key = crypto.randomUUID();
  const finalize = () => call('POST', '/database/pre-recorded/upload-chunked', formOf([['combined_file_path', combined], ['file_name', 'Q3 "plan"; déjà vu.wav'], ['language', 'english'], ['idempotency_key', key]]));
  const job = (await finalize()).body.data.job_id;
  assert.equal((await call('GET', '/database/pre-recorded/active')).body.data.job_id, job);
  assert.equal((await call('GET', '/database/pre-recorded/active', undefined, other)).body.data, null, 'another user has none');
  assert.equal((await call('GET', `/database/pre-recorded/${job}/status`, undefined, other)).status, 404);
  assert.equal((await poll(job, 1)).body.data.status, 'processing');
  const done = (await poll(job, 1)).body.data;
  assert.equal(done.status, 'complete');
  assert.match(done.transcript[0][3], new RegExp(STAND_IN_NOTE));
  const listed = await (await fetch(`${s.url}/__admin/imports`)).json();
  const { size, sha256, file_name } = listed.find((j) => j.job_id === job);
  assert.deepEqual({ size, sha256, file_name }, { size: bytes.length, sha256: sha(bytes), file_name: 'Q3 "plan"; déjà vu.wav' });
});

test('a last chunk that leaves the upload short is refused', async () => {
  const init = await call('POST', '/file/chunked/init', { total_chunks: 2, total_size_bytes: 10, file_extension: 'wav', original_filename: 'a.wav' });
  await chunk(init.body.data.upload_id, 0, false, new Uint8Array(5));
  const last = await chunk(init.body.data.upload_id, 1, true, new Uint8Array(4));
  assert.equal(last.status, 422);
  assert.equal(last.body.data.error_code, 'UPLOAD_INCOMPLETE');
});

test('a whole upload makes one job per idempotency key; a discarded job is gone', async () => {
  const bytes = crypto.randomBytes(1000);
  const form = () => formOf([['audio_file', bytes, 'a.wav'], ['file_name', 'a.wav'], ['language', 'english'], ['idempotency_key', 'k-1']]);
  const first = (await call('POST', '/database/pre-recorded/upload', form())).body.data.job_id;
  assert.equal((await call('POST', '/database/pre-recorded/upload', form())).body.data.job_id, first);
  assert.equal((await call('POST', `/database/pre-recorded/${first}/discard`, {})).status, 200);
  assert.equal((await call('GET', `/database/pre-recorded/${first}/status`)).status, 404);
  assert.equal((await call('GET', '/database/pre-recorded/active')).body.data, null);
});

test('scripts: a failing job, an active job, and the fault switches', async () => {
  setImportScript(s.ctx, { failWith: '', pollsToComplete: 1 });
  const job = (await call('POST', '/database/pre-recorded/upload', formOf([['audio_file', new Uint8Array(3), 'b.wav'], ['file_name', 'b.wav']]))).body.data.job_id;
  assert.deepEqual((await poll(job, 1)).body.data, { job_id: job, status: 'failed', error_detail: '' });
  await fetch(`${s.url}/__admin/imports`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ activeJob: { job_id: 'elsewhere', status: 'processing' } }) });
  assert.deepEqual((await call('GET', '/database/pre-recorded/active')).body.data, { job_id: 'elsewhere', status: 'processing' });
  s.fault({ path: '/api/file/chunked/upload', kind: 'status', status: 503 });
  assert.equal((await chunk('x', 0, false, new Uint8Array(1))).status, 503);
  assert.equal((await call('GET', '/database/pre-recorded/active', undefined, {})).status, 401);
});

test('a file that starts like none of the imported formats fails its job, whatever its name', async () => {
  setImportScript(s.ctx, { pollsToComplete: 1 });
  const head = (text, at = 0) => {
    const b = Buffer.alloc(64, 0x41);
    b.write(text, at, 'latin1');
    return b;
  };
  const cases = [
    ['RIFF/WAVE', 'a.wav', head('RIFF\x24\x00\x00\x00WAVEfmt '), 'complete'],
    ['WAV bytes under another extension', 'standup.m4a', head('RIFF\x24\x00\x00\x00WAVE'), 'complete'],
    ['an ID3 tag', 'b.mp3', head('ID3\x04'), 'complete'],
    ['an MPEG audio frame sync', 'c.mp3', head('\xff\xfb\x90\x64'), 'complete'],
    ['an MP4 ftyp box', 'd.m4a', head('\x00\x00\x00\x20ftypM4A '), 'complete'],
    ['RIFF of another kind', 'e.wav', head('RIFF\x24\x00\x00\x00AVI '), 'failed'],
    ['a PDF', 'f.wav', head('%PDF-1.7'), 'failed'],
    ['a JPEG (0xFF, but no frame sync)', 'g.mp3', head('\xff\xd8\xff\xe0'), 'failed'],
    ['ftyp at offset 0', 'h.m4a', head('ftypM4A '), 'failed'],
    ['text', 'i.mp3', Buffer.from('hello, not audio'), 'failed'],
    ['an empty file', 'j.wav', Buffer.alloc(0), 'failed'],
  ];
  const seen = [];
  for (const [what, name, bytes] of cases) {
    const made = await call('POST', '/database/pre-recorded/upload', formOf([['audio_file', new Uint8Array(bytes), name], ['file_name', name]]));
    const { status, error_detail } = (await poll(made.body.data.job_id, 1)).body.data;
    seen.push([what, status, error_detail]);
  }
  assert.deepEqual(seen, cases.map(([what, , , status]) => [what, status, status === 'failed' ? NOT_AUDIO_DETAIL : undefined]));

  // The chunked path reads the joined file.
  const init = await call('POST', '/file/chunked/init', { total_chunks: 1, total_size_bytes: 8, file_extension: 'wav', original_filename: 'k.wav' });
  const combined = (await chunk(init.body.data.upload_id, 0, true, new TextEncoder().encode('%PDF-1.7'))).body.data.combined_file_path;
  const job = (await call('POST', '/database/pre-recorded/upload-chunked', formOf([['combined_file_path', combined], ['file_name', 'k.wav']]))).body.data.job_id;
  assert.deepEqual((await poll(job, 1)).body.data, { job_id: job, status: 'failed', error_detail: NOT_AUDIO_DETAIL });
});
