// The recording detail's endpoints: refine jobs walking their script and acknowledged, translation,
// the assistant's index and chat, sharing, and audio served in ranges.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, test } from 'node:test';

import { startServer } from './server.mjs';
import { apiCall, signIn } from './testSignIn.mjs';

let s;
let auth;
let other;
before(async () => {
  s = await startServer({ otpCode: '1234' });
  auth = await signIn(s, 'detail@example.com');
  other = await signIn(s, 'someone@example.com');
});
after(() => s.close());

const call = (method, path, body, headers = auth) => apiCall(s, method, path, body, headers);

const AUDIO = crypto.randomBytes(4000);

async function cloudRecording() {
  const id = crypto.randomUUID();
  const form = new FormData();
  form.append('audio_file', new Blob([AUDIO]), 'recording.wav');
  form.append('file_name', 'Detail test');
  form.append('cloud_provider', 's3');
  form.append('transcript_data', JSON.stringify({ segments: [[0, 1, null, 'one'], [1, 2, null, 'two']], summary: 'S', action_items: ['x'] }));
  form.append('duration', '2');
  form.append('idempotency_key', crypto.randomUUID());
  form.append('existing_recording_id', id);
  assert.equal((await call('POST', '/database/cloud/upload', form)).status, 201);
  return id;
}

async function uploadForRefine() {
  const form = new FormData();
  form.append('audio_file', new Blob([AUDIO], { type: 'audio/wav' }), 'talk.wav');
  const res = await call('POST', '/file/process', form);
  assert.equal(res.status, 200);
  return res.headers.get('x-filename');
}

test('a refine job walks its statuses one poll at a time, completes with speakers and is acknowledged once', async () => {
  const id = await cloudRecording();
  const name = await uploadForRefine();
  assert.match(name, /talk\.wav$/);
  const { job_id } = (await call('POST', '/diarize/jobs', { unique_filename: name, recording_id: id, write_summary: true })).body.data;
  const seen = [];
  let last;
  for (let i = 0; i < 5; i++) {
    last = (await call('GET', `/diarize/jobs/${job_id}`)).body.data;
    seen.push(last.status);
  }
  assert.deepEqual(seen, ['queued', 'diarizing', 'summarizing', 'complete', 'complete']);
  assert.deepEqual(last.segments.map((x) => x[2]), ['Speaker 1', 'Speaker 2']);
  assert.equal(last.summary_regenerated, false);
  assert.equal((await call('GET', `/diarize/jobs/${job_id}`, null, other)).status, 404, 'another user cannot see the job');
  await call('POST', `/diarize/jobs/${job_id}/ack`, {});
  assert.deepEqual((await call('GET', '/__admin/jobs')).body.acks, [job_id]);
});

test('a scripted failure carries its error detail; a job needs an uploaded file; the upload needs audio', async () => {
  await call('POST', '/__admin/jobs', { statuses: ['queued', 'failed'], errorDetail: '' });
  const name = await uploadForRefine();
  const { job_id } = (await call('POST', '/diarize/jobs', { unique_filename: name, recording_id: 'x' })).body.data;
  await call('GET', `/diarize/jobs/${job_id}`);
  assert.deepEqual((await call('GET', `/diarize/jobs/${job_id}`)).body.data, { job_id, status: 'failed', error_detail: '' });
  await call('POST', '/__admin/jobs', {});
  assert.equal((await call('POST', '/diarize/jobs', { unique_filename: 'never-uploaded' })).status, 404);
  assert.equal((await call('POST', '/file/process', new FormData())).status, 422);
});

test('translation, index and chat: chat answers plain JSON, scripted by the admin call', async () => {
  const t = (await call('POST', '/agent/translate', { summary: 'Hola', action_items: ['Enviar'] })).body.data;
  assert.match(t.summary_en, /^Hola \(English/);
  assert.deepEqual(t.action_items_en, ['Enviar (English)']);
  const idx = await call('POST', '/agent/create-vector-db', { file_name: 'a', transcript_data: [{ text: 'hi', start_time: 0, end_time: 1, speaker: null }] });
  assert.match(idx.body.data.collection_name, /^stand-in-/);
  assert.equal((await call('POST', '/agent/create-vector-db', { file_name: 'a', transcript_data: [] })).status, 422);
  const first = await call('POST', '/agent/chat', { query: ' who? ', conversation_history: [], use_rag: false });
  assert.match(first.body.answer, /You asked: "who\?"/);
  assert.equal(first.body.data, undefined);
  await call('POST', '/__admin/chat', { answer: '<img src=x onerror=alert(1)>' });
  assert.equal((await call('POST', '/agent/chat', { query: 'q' })).body.answer, '<img src=x onerror=alert(1)>');
  await call('POST', '/__admin/chat', {});
  assert.equal((await call('POST', '/agent/chat', { query: 'q' }, {})).status, 401);
});

test('sharing: generate, look up, regenerate, restricted view, upload-and-share', async () => {
  const id = await cloudRecording();
  assert.equal((await call('GET', `/sharing/recording/${id}`)).body.data, null);
  const made = (await call('POST', '/sharing/generate', { recording_id: id, expires_in_hours: 24, allowed_emails: ['someone@example.com', 'detail@example.com'] })).body.data;
  assert.equal(made.is_public, false);
  assert.deepEqual((await call('GET', `/sharing/recording/${id}`)).body.data, made);
  const token = made.share_url.split('/').pop();
  assert.equal((await call('GET', `/sharing/view/${token}`, null, other)).body.data.file_name, 'Detail test');
  assert.equal((await call('GET', `/sharing/view/${token}`, null, {})).status, 403);
  const again = (await call('POST', '/sharing/generate', { recording_id: id, expires_in_hours: 24, regenerate: true })).body.data;
  assert.notEqual(again.share_url, made.share_url);
  assert.equal(again.is_public, true);
  assert.equal((await call('GET', `/sharing/view/${token}`, null, other)).status, 404, 'the old link is gone');

  const form = new FormData();
  form.append('recording_file', new Blob([AUDIO], { type: 'audio/wav' }), 'recording.wav');
  form.append('title', 'Local one');
  form.append('duration', '2');
  form.append('expires_in_hours', '24');
  form.append('recording_id', 'local-7');
  const shared = await call('POST', '/sharing/upload-and-share', form);
  assert.equal(shared.status, 201);
  const view = (await call('GET', `/sharing/view/${shared.body.data.share_url.split('/').pop()}`)).body.data;
  assert.equal(view.audio_sha256, crypto.createHash('sha256').update(AUDIO).digest('hex'));
});

test('audio links answer byte ranges', async () => {
  const id = await cloudRecording();
  const url = (await call('GET', `/database/recording/${id}/platform-s3-access`)).body.data.audio_url;
  const part = await fetch(url, { headers: { Range: 'bytes=10-19' } });
  assert.equal(part.status, 206);
  assert.equal(part.headers.get('content-range'), `bytes 10-19/${AUDIO.length}`);
  assert.deepEqual(Buffer.from(await part.arrayBuffer()), AUDIO.subarray(10, 20));
  const tail = await fetch(url, { headers: { Range: 'bytes=-5' } });
  assert.deepEqual(Buffer.from(await tail.arrayBuffer()), AUDIO.subarray(AUDIO.length - 5));
  assert.equal((await fetch(url, { headers: { Range: `bytes=${AUDIO.length}-` } })).status, 416);
  const whole = await fetch(url);
  assert.equal(whole.status, 200);
  assert.equal(whole.headers.get('accept-ranges'), 'bytes');
});
