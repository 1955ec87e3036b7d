import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { seedUser } from './routes/account.mjs';
import { addActionItem, setOrganization } from './routes/actionItems.mjs';
import { startServer } from './server.mjs';
import { signIn } from './testSignIn.mjs';

let s;
let me;
let admin;
let outsider;
let ids;
const DAY = 86_400_000;
const pad2 = (n) => String(n).padStart(2, '0');
const localDay = (t) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
};

before(async () => {
  s = await startServer({ otpCode: '1234' });
  seedUser(s.ctx, 'member@example.com', { organization_id: 'org-1' });
  seedUser(s.ctx, 'boss@example.com', { organization_id: 'org-1', is_enterprise_admin: true });
  seedUser(s.ctx, 'other-boss@example.com', { organization_id: 'org-2', is_enterprise_admin: true });
  me = await signIn(s, 'member@example.com');
  admin = await signIn(s, 'boss@example.com');
  outsider = await signIn(s, 'other-boss@example.com');
  const now = Date.now();
  const add = (fields) => addActionItem(s.ctx, 'member@example.com', fields).id;
  ids = {
    done: add({ due_at: new Date(now - 3 * DAY).toISOString(), completed_at: new Date(now - DAY).toISOString() }),
    late: add({ due_at: new Date(now - 60_000).toISOString() }),
    yesterday: add({ due_at: localDay(now - DAY), deadline_specificity: 'date_only' }),
    today: add({ due_at: `${localDay(now)}T00:00:00Z`, deadline_specificity: 'date_only' }),
    soon: add({ due_at: `${localDay(now + 2 * DAY)}T12:00:00Z` }),
    never: add({}),
    dayAfter: add({ due_at: `${localDay(now + 2 * DAY)}`, deadline_specificity: 'date_only' }),
  };
});
after(() => s.close());

async function call(method, path, headers, body) {
  const res = await fetch(`${s.url}/api${path}`, { method, headers: { ...headers, 'Content-Type': 'application/json' }, body: body && JSON.stringify(body) });
  return { status: res.status, body: await res.json().catch(() => null) };
}
const listed = async (query, headers = me) => {
  const r = await call('GET', `/action-items?${query}`, headers);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body.data.items.map((i) => i.id);
};

test('buckets follow the fields; a date-only item is overdue once its day is over; from and to are inclusive', async () => {
  assert.deepEqual(await listed('bucket=completed'), [ids.done]);
  assert.deepEqual(await listed('bucket=overdue'), [ids.late, ids.yesterday]);
  assert.deepEqual(await listed('bucket=pending'), [ids.today, ids.soon, ids.never, ids.dayAfter]);
  const today = localDay(Date.now());
  assert.deepEqual(await listed(`bucket=pending&from_date=${today}&to_date=${today}`), [ids.today]);
  assert.deepEqual(await listed(`bucket=pending&from_date=${today}&to_date=${localDay(Date.now() + 2 * DAY)}`), [ids.today, ids.soon, ids.dayAfter]);
  assert.deepEqual(await listed(`bucket=pending&from_date=${localDay(Date.now() + DAY)}`), [ids.soon, ids.dayAfter]);
  const page = await call('GET', '/action-items?bucket=pending&page=2&limit=3', me);
  assert.deepEqual(page.body.data.pagination, { current_page: 2, total_pages: 2, total_items: 4, items_per_page: 3, has_next: false });
  assert.equal((await call('GET', '/action-items?bucket=pending&from_date=3/1/2025', me)).status, 422);
});

test("user_ids only from an administrator of the same organisation", async () => {
  const memberId = String(s.ctx.state.accounts.users.get('member@example.com').id);
  assert.deepEqual(await listed(`bucket=overdue&user_ids=${memberId}`, admin), [ids.late, ids.yesterday]);
  assert.deepEqual(await listed(`bucket=overdue&user_ids=${memberId}`, me), [ids.late, ids.yesterday]);
  const bossId = String(s.ctx.state.accounts.users.get('boss@example.com').id);
  for (const [who, query] of [[me, `user_ids=${bossId}`], [outsider, `user_ids=${memberId}`], [admin, 'user_ids=999'], [admin, 'user_ids=']]) {
    assert.equal((await call('GET', `/action-items?bucket=pending&${query}`, who)).status, 403, query);
  }
});

test('complete and reopen move an item; another organisation cannot; a fault scripted for one item spares the rest', async () => {
  assert.equal((await call('POST', `/action-items/${ids.late}/complete`, outsider, { completion_note: '' })).status, 404);
  s.fault({ method: 'POST', path: `/api/action-items/${ids.soon}/complete`, kind: 'status', status: 500, body: { message: 'Item is locked' }, times: 1 });
  const [late, soon] = await Promise.all([ids.late, ids.soon].map((id) => call('POST', `/action-items/${id}/complete`, admin, { completion_note: '' })));
  assert.equal(late.status, 200);
  assert.equal(late.body.data.completed_late, true);
  assert.deepEqual([soon.status, soon.body.message], [500, 'Item is locked']);
  assert.deepEqual(await listed('bucket=completed'), [ids.done, ids.late]);

  const reopened = await call('POST', `/action-items/${ids.done}/reopen`, admin, { reopen_reason: '' });
  assert.equal(reopened.body.data.reopened_by_email, 'boss@example.com');
  assert.deepEqual(await listed('bucket=overdue'), [ids.done, ids.yesterday]);
  assert.equal((await call('POST', '/action-items/424242/reopen', me, {})).status, 404);
});

test("the member directory: the organisation's members and invitations for its administrators only", async () => {
  setOrganization(s.ctx, 'org-1', { created_at: '2024-05-10T22:30:00Z', invitations: [{ email: 'new@example.com' }] });
  const dir = (await call('GET', '/enterprise/members', admin)).body.data;
  assert.equal(dir.success, true);
  assert.equal(dir.organization_created_at, '2024-05-10T22:30:00Z');
  assert.deepEqual(dir.members.map((m) => [m.email, m.invitation_id ?? null]), [['member@example.com', null], ['boss@example.com', null], ['new@example.com', 'inv-1']]);
  assert.equal((await call('GET', '/enterprise/members', me)).status, 403);
  const loner = await signIn(s, 'loner@example.com');
  assert.equal((await call('GET', '/enterprise/members', loner)).body.data.success, false);
});
