import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, test } from 'node:test';

import { setUserStorage } from './routes/storage.mjs';
import { apiCall, signIn } from './testSignIn.mjs';
import { startServer, STAND_IN_NOTE } from './server.mjs';

let s;
let auth;
let other;
before(async () => {
  s = await startServer({ otpCode: '1234' });
  auth = await signIn(s, 'lib@example.com');
  other = await signIn(s, 'other@example.com');
});
after(() => s.close());

const call = (method, path, body, headers = auth) => apiCall(s, method, path, body, headers);

function uploadForm({ bytes, key, provider = 's3', id = crypto.randomUUID() }) {
  const form = new FormData();
  form.append('audio_file', new Blob([bytes]), 'recording.wav');
  form.append('file_name', 'Weekly sync');
  form.append('file_tags', 'a;b');
  form.append('cloud_provider', provider);
  form.append('transcript_data', JSON.stringify({ segments: [[0, 1, '', 'hello']], summary: null, action_items: null }));
  form.append('duration', '12.6');
  form.append('idempotency_key', key);
  form.append('existing_recording_id', id);
  return form;
}

test('a local recording is registered once: the same id again is a conflict', async () => {
  const body = { id: 'loc-1', file_name: 'Standup', file_tags: 'x', file_url: '/home/u/Downloads/VevurIviru/1/loc-1/recording.wav', duration: 13, transcript_location: '/t.json' };
  assert.equal((await call('POST', '/database/upload', body)).status, 201);
  const again = await call('POST', '/database/upload', body);
  assert.equal(again.status, 409);
  assert.equal(again.body.data.error_code, 'DUPLICATE_RECORDING');
  assert.equal((await call('GET', '/database/recording/loc-1')).body.data.file_location, 'local');
  assert.equal((await call('GET', '/database/recording/loc-1', null, other)).status, 404, "another user's recording is not found");
  assert.equal((await call('GET', '/database/recording/loc-1', null, {})).status, 401);
});

test('a cloud upload streams to disk, logs its parts, counts once per key and is served by a link without a session', async () => {
  const bytes = crypto.randomBytes(3 * 1024 * 1024 + 5);
  const id = crypto.randomUUID();
  const up = await call('POST', '/database/cloud/upload', uploadForm({ bytes, key: 'key-1', id }));
  assert.equal(up.status, 201);
  assert.equal(up.body.data.id, id);
  const entry = s.log.findLast((e) => e.path === '/api/database/cloud/upload');
  assert.deepEqual(
    entry.body.parts.map((p) => [p.name, p.value ?? `${p.filename}:${p.size}:${p.sha256}`]),
    [
      ['audio_file', `recording.wav:${bytes.length}:${crypto.createHash('sha256').update(bytes).digest('hex')}`],
      ['file_name', 'Weekly sync'],
      ['file_tags', 'a;b'],
      ['cloud_provider', 's3'],
      ['transcript_data', '{"segments":[[0,1,"","hello"]],"summary":null,"action_items":null}'],
      ['duration', '12.6'],
      ['idempotency_key', 'key-1'],
      ['existing_recording_id', id],
    ],
  );
  assert.equal(entry.raw.length, 0, 'the body is not held in memory');

  const repeat = await call('POST', '/database/cloud/upload', uploadForm({ bytes: Buffer.from('other'), key: 'key-1' }));
  assert.deepEqual(repeat.body.data, { id, duplicate: true });
  const page = (await call('GET', '/database/recordings?page=1&limit=50')).body.data;
  assert.equal(page.items.filter((r) => r.file_location === 'cloud').length, 1);
  assert.deepEqual(page.items.find((r) => r.id === id).upload_locations.map((l) => [l.storage_type, l.file_type]), [['S3', 'AUDIO']]);

  const content = (await call('GET', `/database/recording/${id}/platform-s3-access`)).body.data;
  assert.deepEqual(content.transcript_data.segments, [[0, 1, '', 'hello']]);
  assert.ok(content.audio_url.startsWith(`${s.url}/stand-in/audio/`));
  const audio = await fetch(content.audio_url);
  assert.equal(audio.headers.get('content-type'), 'audio/wav');
  assert.ok(Buffer.from(await audio.arrayBuffer()).equals(bytes));
  assert.equal((await call('GET', '/database/stats')).body.data.storage_used_bytes, bytes.length);

  assert.equal((await call('DELETE', `/database/recording/${id}/audio`)).status, 200);
  const gone = await fetch(content.audio_url);
  assert.equal(gone.status, 404);
});

test('drives: uploads need a linked drive; the consent page links it; policy and cloud status are per user', async () => {
  const refused = await call('POST', '/database/cloud/upload', uploadForm({ bytes: Buffer.from('x'), key: 'k-od', provider: 'onedrive' }));
  assert.equal(refused.status, 400);
  assert.match(refused.body.details, /connect your drive/);
  assert.equal((await call('GET', '/auth/onedrive/status')).body.data.connected, false);
  const { authorization_url: url } = (await call('GET', '/auth/onedrive/authorize')).body.data;
  assert.ok(url.startsWith(`${s.url}/stand-in/consent/onedrive?state=`));
  const consent = await fetch(url);
  assert.equal(consent.status, 200);
  assert.match(await consent.text(), /OneDrive linked.*local stand-in/s);
  assert.equal((await fetch(url)).status, 400, 'a consent link is used once');
  assert.equal((await call('GET', '/auth/onedrive/status')).body.data.connected, true);
  assert.equal((await call('GET', '/auth/onedrive/status', null, other)).body.data.connected, false);
  const ok = await call('POST', '/database/cloud/upload', uploadForm({ bytes: Buffer.from('x'), key: 'k-od', provider: 'onedrive' }));
  assert.equal(ok.status, 201);
  const row = (await call('GET', `/database/recording/${ok.body.data.id}`)).body.data;
  assert.ok(row.onedrive_file_id);
  await call('DELETE', '/auth/onedrive/disconnect');
  assert.match((await call('GET', `/cloud/onedrive/file/${row.id}`)).body.details, /connect your drive/);

  setUserStorage(s.ctx, 'lib@example.com', { policy: { must_use_cloud: true, mobile_provider: 'onedrive', managed_storage: false, storage_label: null } });
  const set = await fetch(`${s.url}/__admin/storage`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'other@example.com', cloudStatus: { provider: 'google_drive', connected: true, s3_connected: false, requires_own_s3: false } }),
  });
  assert.equal(set.status, 200);
  assert.equal((await call('GET', '/enterprise/recording/policy')).body.data.mobile_provider, 'onedrive');
  assert.equal((await call('GET', '/enterprise/recording/policy', null, other)).body.data.must_use_cloud, false);
  assert.equal((await call('GET', '/enterprise/cloud/status', null, other)).body.data.provider, 'google_drive');
});

test('the summary says it is the stand-in\'s; transcript updates, renames and attachments', async () => {
  const summary = await call('POST', '/agent/generate-summary', { transcript_text: 'we agreed to ship on friday', language: 'english' });
  assert.ok(summary.body.data.summary.startsWith(STAND_IN_NOTE));
  assert.equal((await call('POST', '/database/update/transcript-content', { transcript_location: '', recording_id: 'loc-1', summary: 'S' })).status, 200);
  assert.equal((await call('PUT', '/database/recording/loc-1/rename', { file_name: 'Renamed' })).body.data.file_name, 'Renamed');
  const form = new FormData();
  form.append('timestamp_sec', '12');
  form.append('file', new Blob([Buffer.from('JPEG')], { type: 'image/jpeg' }), 'photo.jpg');
  assert.equal((await call('POST', '/database/recording/loc-1/attachments', form)).status, 201);
  const [a] = (await call('GET', '/database/recording/loc-1/attachments')).body.data.attachments;
  assert.deepEqual([a.file_name, a.content_type, a.timestamp_sec], ['photo.jpg', 'image/jpeg', 12]);
  assert.equal(await (await fetch(a.url)).text(), 'JPEG');
  assert.equal((await call('DELETE', `/database/recording/loc-1/attachments/${a.id}`)).status, 200);
});

test('the fault switches apply to these endpoints too, multipart ones included', async () => {
  const form = () => uploadForm({ bytes: Buffer.from('x'), key: crypto.randomUUID() });
  const cases = [
    [{ kind: 'storage-full' }, 402, (b) => b.data.error_code === 'STORAGE_LIMIT_REACHED' && b.data.contact_us_url === `${s.url}/contact`],
    [{ kind: 'unauthorized' }, 401, (b) => b.data.error_code === 'UNAUTHORIZED'],
    [{ kind: 'status', status: 503 }, 503, (b) => b.message === 'Scripted failure'],
    [{ kind: 'html', status: 502 }, 502, (b, text) => b === null && /<html>/.test(text)],
  ];
  for (const [fault, status, check] of cases) {
    s.fault({ path: '/api/database/cloud/upload', times: 1, ...fault });
    const r = await call('POST', '/database/cloud/upload', form());
    assert.equal(r.status, status, fault.kind);
    assert.ok(check(r.body, r.text), fault.kind);
  }
  s.fault({ path: /^\/api\/(enterprise|auth\/google)\//, kind: 'refuse', times: 2 });
  await assert.rejects(call('GET', '/enterprise/recording/policy'));
  await assert.rejects(call('GET', '/auth/google/status'));
  s.fault({ path: '/api/database/stats', kind: 'hang', times: 1 });
  await assert.rejects(fetch(`${s.url}/api/database/stats`, { headers: auth, signal: AbortSignal.timeout(300) }));
  s.clearFaults();
});

test('a stored-then-lost answer: the upload is kept, and its retry with the same key is the same recording', async () => {
  const key = crypto.randomUUID();
  const id = crypto.randomUUID();
  const bytes = crypto.randomBytes(300_000);
  s.fault({ path: '/api/database/cloud/upload', times: 1, kind: 'store-then-drop' });
  await assert.rejects(call('POST', '/database/cloud/upload', uploadForm({ bytes, key, id })));
  assert.equal((await call('GET', `/database/recording/${id}`)).status, 200, 'stored before the connection was cut');
  const again = await call('POST', '/database/cloud/upload', uploadForm({ bytes, key, id }));
  assert.deepEqual(again.body.data, { id, duplicate: true });

  // Late answers and slow bodies: the request is stored all the same; the body takes its time.
  s.fault({ path: '/api/database/upload', times: 1, kind: 'store-then-hang', delayMs: 200 });
  const started = Date.now();
  assert.equal((await call('POST', '/database/upload', { id: 'late-1', file_name: 'Late' })).status, 201);
  assert.ok(Date.now() - started >= 200);
  s.fault({ path: '/api/database/cloud/upload', times: 1, kind: 'slow-body', bytesPerSecond: 1_000_000 });
  const slow = Date.now();
  const r = await call('POST', '/database/cloud/upload', uploadForm({ bytes, key: crypto.randomUUID() }));
  assert.equal(r.status, 201);
  assert.ok(Date.now() - slow >= 250, `a 300 kB body at 1 MB/s took ${Date.now() - slow} ms`);
  s.clearFaults();
});

test("the log keeps each answer's status: 201 for a stored upload even when its answer was lost, 200 for a repeat, none while unanswered", async () => {
  const key = crypto.randomUUID();
  const id = crypto.randomUUID();
  const upload = () => call('POST', '/database/cloud/upload', uploadForm({ bytes: Buffer.from('audio'), key, id }));
  const from = s.log.length;
  s.fault({ path: '/api/database/cloud/upload', times: 1, kind: 'refuse' });
  await assert.rejects(upload());
  s.fault({ path: '/api/database/cloud/upload', times: 1, kind: 'storage-full' });
  assert.equal((await upload()).status, 402);
  s.fault({ path: '/api/database/cloud/upload', times: 1, kind: 'store-then-drop' });
  await assert.rejects(upload());
  assert.equal((await upload()).status, 200);
  // Stored, then never answered.
  s.fault({ path: '/api/database/upload', times: 1, kind: 'store-then-hang' });
  await assert.rejects(
    fetch(`${s.url}/api/database/upload`, { method: 'POST', headers: { ...auth, 'Content-Type': 'application/json' }, body: JSON.stringify({ id: 'hung-1', file_name: 'Hung' }), signal: AbortSignal.timeout(300) }),
  );
  s.fault({ path: '/api/database/stats', times: 1, kind: 'hang' });
  await assert.rejects(fetch(`${s.url}/api/database/stats`, { headers: auth, signal: AbortSignal.timeout(300) }));
  assert.deepEqual(
    s.log.slice(from).map((e) => [e.path.replace('/api/database/', ''), e.status]),
    [['cloud/upload', null], ['cloud/upload', 402], ['cloud/upload', 201], ['cloud/upload', 200], ['upload', 201], ['stats', null]],
  );
  s.clearFaults();
});
