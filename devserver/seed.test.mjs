import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { addRecording, seedActionItems, seedRecordings } from './routes/seed.mjs';
import { startServer } from './server.mjs';
import { signIn } from './testSignIn.mjs';

let s;
let auth;
const get = async (path, headers = auth) => {
  const res = await fetch(`${s.url}/api${path}`, { headers });
  return { status: res.status, body: await res.json() };
};
before(async () => {
  s = await startServer({ otpCode: '1234' });
  auth = await signIn(s, 'seeded@example.com');
});
after(() => s.close());

test('a seeded library pages newest first with every place, source and both tag forms', async () => {
  const rows = seedRecordings(s.ctx, 'seeded@example.com', 45);
  assert.equal(rows.length, 45);
  const first = await get('/database/recordings?page=1&limit=20');
  assert.deepEqual(first.body.data.pagination, { current_page: 1, total_pages: 3, total_items: 45, items_per_page: 20, has_next: true });
  assert.deepEqual(first.body.data.items.map((r) => r.id).slice(0, 2), ['seed-1', 'seed-2']);
  const last = await get('/database/recordings?page=3&limit=20');
  assert.equal(last.body.data.items.length, 5);
  assert.equal(last.body.data.pagination.has_next, false);
  assert.deepEqual(new Set(rows.map((r) => r.file_location)), new Set(['cloud', 'local']));
  assert.deepEqual(new Set(rows.map((r) => r.source)), new Set(['desktop', 'mobile', 'browser', 'telephony']));
  assert.ok(rows.some((r) => Array.isArray(r.file_tags)) && rows.some((r) => typeof r.file_tags === 'string' && r.file_tags.includes(';budget')));
  // A seeded cloud row has content, and the stats count this month's rows.
  const content = await get('/database/recording/seed-1/platform-s3-access');
  assert.equal(content.body.data.transcript_data.segments.length, 2);
  assert.equal((await get('/database/stats')).body.data.monthly_recordings_count >= 1, true);
  // Another user sees none of them.
  const other = await signIn(s, 'nobody@example.com');
  assert.equal((await get('/database/recordings?page=1&limit=20', other)).body.data.pagination.total_items, 0);
});

test('a chosen row keeps its fields, ids such as "../x" included; delete answers a scripted 500 with its details', async () => {
  addRecording(s.ctx, 'seeded@example.com', { place: 'local', row: { id: '../x', file_name: 'Odd', transcript_location: '/tmp/t.json' } });
  const row = await get(`/database/recording/${encodeURIComponent('../x')}`);
  assert.equal(row.body.data.file_name, 'Odd');
  s.fault({ method: 'DELETE', path: /^\/api\/database\/recording\//, kind: 'status', status: 500, body: { details: 'x' }, times: 1 });
  const refused = await fetch(`${s.url}/api/database/recording/${encodeURIComponent('../x')}`, { method: 'DELETE', headers: auth });
  assert.deepEqual([refused.status, (await refused.json()).details], [500, 'x']);
  const deleted = await fetch(`${s.url}/api/database/recording/${encodeURIComponent('../x')}`, { method: 'DELETE', headers: auth });
  assert.equal(deleted.status, 200);
  assert.equal((await get(`/database/recording/${encodeURIComponent('../x')}`)).status, 404);
});

test('action items page per bucket; the count is the total', async () => {
  seedActionItems(s.ctx, 'seeded@example.com', { pending: 3, completed: 2 });
  const pending = await get('/action-items?bucket=pending&page=1&limit=1');
  assert.equal(pending.body.data.pagination.total_items, 3);
  assert.equal(pending.body.data.items.length, 1);
  assert.equal((await get('/action-items?bucket=overdue&page=1&limit=1')).body.data.pagination.total_items, 0);
  assert.equal((await get('/action-items?bucket=nope')).status, 422);
  assert.equal((await get('/action-items?bucket=pending', {})).status, 401);
});

test('a delay fault answers as usual, later (or once released); the admin seed does what the helpers do', async () => {
  s.fault({ path: '/api/database/stats', kind: 'delay', ms: 300, times: 1 });
  const t0 = Date.now();
  const stats = await get('/database/stats');
  assert.ok(Date.now() - t0 >= 290, 'answered after the delay');
  assert.equal(stats.status, 200);
  // Held until the test lets it go: a request delayed past the default delay is answered first.
  let release;
  s.fault({ path: '/api/database/stats', kind: 'delay', until: new Promise((r) => (release = r)), times: 1 });
  s.fault({ path: '/api/database/recordings', kind: 'delay', ms: 3000, times: 1 });
  let answered = false;
  const held = get('/database/stats').then((r) => ((answered = true), r));
  assert.equal((await get('/database/recordings?page=1&limit=1')).status, 200);
  assert.equal(answered, false, 'answered before the release');
  release();
  assert.equal((await held).status, 200);
  const res = await fetch(`${s.url}/__admin/seed`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'admin-seeded@example.com', count: 7, prefix: 'a', actionItems: { pending: 2 } }),
  });
  assert.deepEqual(await res.json(), { ok: true, seeded: 7 });
  const mine = await signIn(s, 'admin-seeded@example.com');
  assert.equal((await get('/database/recordings?page=1&limit=20', mine)).body.data.pagination.total_items, 7);
  assert.equal((await get('/action-items?bucket=pending&limit=1', mine)).body.data.pagination.total_items, 2);
});
