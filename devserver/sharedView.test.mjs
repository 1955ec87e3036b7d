// Shared recordings by token: the ready-made shares with their fields at the top level and nested,
// their tone in byte ranges and their picture, shares added over HTTP, and the audio of a share
// made from a recording.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, test } from 'node:test';

import { FIXTURE_TOKENS, PNG, TONE_SECONDS, toneWav } from './routes/sharedView.mjs';
import { startServer } from './server.mjs';
import { apiCall, signIn } from './testSignIn.mjs';

let s;
before(async () => {
  s = await startServer({ otpCode: '1234' });
});
after(() => s.close());

const view = async (token) => {
  const { status, body } = await apiCall(s, 'GET', `/sharing/view/${encodeURIComponent(token)}`);
  return { status, body };
};

test('the ready-made shares: every field at the top level, or the content inside transcript_data', async () => {
  const top = (await view(FIXTURE_TOKENS['top-level'])).body.data;
  assert.equal(top.title, 'Quarterly planning (stand-in share)');
  assert.ok(Array.isArray(top.transcript) && Array.isArray(top.transcript[0]));
  assert.deepEqual(top.action_items_en, ['Tell the customers on Friday']);
  assert.equal(top.transcript_data, undefined);

  const nested = (await view(FIXTURE_TOKENS.nested)).body.data;
  assert.equal(nested.transcript, undefined);
  assert.equal(nested.summary, undefined);
  assert.equal(nested.audio_streaming_url, undefined);
  assert.equal(typeof nested.transcript_data.segments[0].text, 'string');
  assert.equal(typeof nested.file_tags, 'string');

  for (const url of [top.audio_streaming_url, nested.file_url]) assert.ok(url.startsWith(`${s.url}/`), url);
  assert.deepEqual(await view('no-such-token'), { status: 404, body: { message: 'This share link is not valid' } });
});

test('the tone answers byte ranges; the picture is a PNG', async () => {
  const url = (await view(FIXTURE_TOKENS['top-level'])).body.data.audio_streaming_url;
  const wav = toneWav();
  assert.equal(wav.length, 44 + TONE_SECONDS * 8000 * 2);
  const whole = await fetch(url);
  assert.equal(whole.headers.get('content-type'), 'audio/wav');
  assert.equal(whole.headers.get('accept-ranges'), 'bytes');
  assert.deepEqual(Buffer.from(await whole.arrayBuffer()), wav);
  const part = await fetch(url, { headers: { Range: 'bytes=44-99' } });
  assert.equal(part.status, 206);
  assert.equal(part.headers.get('content-range'), `bytes 44-99/${wav.length}`);
  assert.deepEqual(Buffer.from(await part.arrayBuffer()), wav.subarray(44, 100));

  const image = await fetch((await view(FIXTURE_TOKENS['top-level'])).body.data.attachments[0].url);
  assert.equal(image.headers.get('content-type'), 'image/png');
  const bytes = Buffer.from(await image.arrayBuffer());
  assert.deepEqual(bytes, PNG);
  assert.deepEqual([...bytes.subarray(1, 4)], [...Buffer.from('PNG')]);
});

test('a share added over HTTP: a fixture with fields replaced, or a view as given', async () => {
  const add = (body) => apiCall(s, 'POST', '/__admin/shares', body);
  assert.equal((await add({ token: 'tok a', fixture: 'nested', view: { title: 'Mine', attachments: [{ url: 'javascript:alert(1)' }] } })).status, 200);
  const mine = (await view('tok a')).body.data;
  assert.equal(mine.title, 'Mine');
  assert.deepEqual(mine.attachments, [{ url: 'javascript:alert(1)' }]);
  assert.ok(mine.transcript_data.segments.length > 0);
  assert.equal((await add({ token: 'bare', view: { title: 'Bare' } })).status, 200);
  assert.deepEqual((await view('bare')).body.data, { title: 'Bare' });
  assert.equal((await add({ view: {} })).status, 422);
});

test('a share made from a recording or an upload tells its facts and plays the audio behind its token', async () => {
  const auth = await signIn(s, 'sharer@example.com', { name: 'Sam Sharer' });
  const audio = crypto.randomBytes(3000);

  const upload = new FormData();
  upload.append('audio_file', new Blob([audio]), 'recording.wav');
  upload.append('file_name', 'Cloud one');
  upload.append('cloud_provider', 's3');
  upload.append('duration', '2');
  upload.append('idempotency_key', crypto.randomUUID());
  upload.append('existing_recording_id', 'cloud-1');
  assert.equal((await apiCall(s, 'POST', '/database/cloud/upload', upload, auth)).status, 201);
  const link = (await apiCall(s, 'POST', '/sharing/generate', { recording_id: 'cloud-1' }, auth)).body.data;
  const tokenOf = (l) => l.share_url.split('/').pop();
  assert.equal(link.deeplink_url, `vevuriviru://share/${tokenOf(link)}`);

  const form = new FormData();
  form.append('recording_file', new Blob([audio.subarray(0, 1000)]), 'recording.wav');
  form.append('title', 'Local one');
  form.append('duration', '2');
  form.append('recording_id', 'local-1');
  const shared = (await apiCall(s, 'POST', '/sharing/upload-and-share', form, auth)).body.data;

  for (const [l, title, bytes] of [
    [link, 'Cloud one', audio],
    [shared, 'Local one', audio.subarray(0, 1000)],
  ]) {
    const v = (await view(tokenOf(l))).body.data;
    assert.equal(v.title, title);
    assert.equal(v.shared_by, 'Sam Sharer');
    assert.deepEqual(Buffer.from(await (await fetch(v.audio_streaming_url)).arrayBuffer()), bytes);
  }
});
