// The action-items board in the real app, in a time zone fourteen hours ahead of Greenwich: a
// second launch with an action-items link, the first load's requests, paging on scroll, "Due Today",
// completing a group with one item refused, reopening a completed item, and an administrator
// looking at a member's board.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { before, describe, test } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { addActionItem, setOrganization } from '../../devserver/routes/actionItems.mjs';
import { APP, waitFor } from './harness.mjs';
import { appEnv, signInWithSession, standInSession, useWorld } from './session.mjs';

const TZ = 'Pacific/Kiritimati';
const EMAIL = 'board@example.com';
const ADMIN = 'boss@example.com';
const DAY = 86_400_000;

/** Today's date in `TZ`, worked out here rather than by the app. */
const todayIn = (tz) => new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date());

describe('action-items board', () => {
  let trio;
  let aaron;
  let session;
  const world = useWorld({
    env: { TZ },
    async prepare({ server }) {
      const now = Date.now();
      const user = seedUser(server.ctx, EMAIL, { name: 'Board', tandc: true });
      const issued = await standInSession(server, EMAIL);
      session = { token: issued.token, user: { ...user, ...issued.user } };

      // Pending: a group of three first, one item due today in the app's zone, then one recording per item.
      trio = [1, 2, 3].map((n) =>
        addActionItem(server.ctx, EMAIL, { recording_id: 'trio', recording_title: 'Trio meeting', action_item_text: `Trio task ${n}`, due_at: new Date(now + 5 * DAY).toISOString() }),
      );
      addActionItem(server.ctx, EMAIL, { recording_id: 'today-rec', recording_title: 'Due today meeting', action_item_text: 'Today task', due_at: todayIn(TZ), deadline_specificity: 'date_only' });
      for (let i = 0; i < 60; i++) {
        addActionItem(server.ctx, EMAIL, { recording_id: `p-${i}`, recording_title: `Planning ${i}`, action_item_text: `Plan ${i}`, due_at: new Date(now + 10 * DAY).toISOString() });
      }
      for (const n of [1, 2]) addActionItem(server.ctx, EMAIL, { recording_id: 'late-rec', recording_title: 'Late meeting', action_item_text: `Late ${n}`, due_at: new Date(now - 2 * DAY).toISOString() });
      addActionItem(server.ctx, EMAIL, { recording_id: 'done-rec', recording_title: 'Done meeting', due_at: new Date(now - 2 * DAY).toISOString(), completed_at: new Date(now - DAY).toISOString() });

      // An organisation whose administrator is not first by name; an invitation that sorts first is no member.
      seedUser(server.ctx, ADMIN, { name: 'Boss', tandc: true, organization_id: 'org-b', is_enterprise_admin: true });
      seedUser(server.ctx, 'zed@example.com', { name: 'Zed', organization_id: 'org-b' });
      aaron = seedUser(server.ctx, 'aaron@example.com', { name: '  ', organization_id: 'org-b' });
      setOrganization(server.ctx, 'org-b', { created_at: '2024-05-10T22:30:00Z', invitations: [{ email: 'aardvark@example.com', name: 'Aardvark' }] });
      addActionItem(server.ctx, 'aaron@example.com', { recording_id: 'aaron-rec', recording_title: "Aaron's meeting", action_item_text: 'Aaron task' });
    },
  });
  let desktop;
  let server;
  let app;
  let page;

  /** The button or button-like element whose accessible label or text is `label`. */
  const control = (label) => `//*[(self::button or @role="button") and (@aria-label=${JSON.stringify(label)} or normalize-space()=${JSON.stringify(label)})]`;
  const attr = (label, name) => app.eval('main', (l, n) => document.querySelector(`[aria-label="${l}"]`)?.getAttribute(n) ?? null, label, name);
  const groupIds = () => app.eval('main', () => [...document.querySelectorAll('[data-testid="recording-group"]')].map((g) => g.dataset.id));
  const boardRequests = () => server.log.filter((e) => e.method === 'GET' && e.path === '/api/action-items').map((e) => e.query);

  before(async () => {
    ({ desktop, server, app, page } = world);
    await signInWithSession(app, session);
    await page.go('#/about');
  });

  test('a second launch with an overdue link opens Overdue; the first load is three counts and one page of 50', async () => {
    assert.equal(await app.eval('main', () => Intl.DateTimeFormat().resolvedOptions().timeZone), TZ);
    server.log.length = 0;
    const second = spawn(APP, ['vevuriviru://action-items?bucket=overdue'], { env: { ...desktop.env, ...appEnv(server) }, stdio: 'ignore' });
    assert.equal(await new Promise((resolve) => second.on('exit', resolve)), 0);
    await page.waitForHash('#/action-items?bucket=overdue');
    await page.find(control('Overdue action items, 2'), { name: 'the Overdue tab with its count' });
    assert.equal(await attr('Overdue action items, 2', 'aria-pressed'), 'true');
    await page.find(control('Late meeting, 2 overdue action items'), { name: 'the overdue group' });
    await page.find(control('Pending action items, 64'));
    await page.find(control('Complete action items, 1'));
    const asked = boardRequests().map((q) => `${q.bucket} ${q.page} ${q.limit}${q.user_ids || q.from_date ? ' filtered' : ''}`);
    assert.deepEqual(asked.filter((r) => r.endsWith(' 1')).sort(), ['completed 1 1', 'overdue 1 1', 'pending 1 1']);
    assert.deepEqual(asked.filter((r) => !r.endsWith(' 1')), ['overdue 1 50']);
  });

  test('the Pending tab pages in the next 50 as the list is scrolled to its end', async () => {
    await page.press('Pending action items, 64');
    await page.find(control('Trio meeting, 3 pending action items'));
    assert.equal((await groupIds()).length, 48, 'the first page: 50 items in 48 recordings');
    assert.equal(await app.eval('main', () => location.hash), '#/action-items?bucket=overdue', 'a tab press leaves the route as it is');
    assert.deepEqual(boardRequests().filter((q) => q.bucket === 'pending' && q.limit === '50').map((q) => q.page), ['1']);
    await waitFor(async () => (await app.eval('main', () => document.querySelector('[data-testid="page-marker"]').scrollIntoView()), (await groupIds()).length === 62), {
      what: 'the second page',
      timeout: 15000,
    });
    assert.deepEqual(boardRequests().filter((q) => q.bucket === 'pending' && q.limit === '50').map((q) => q.page), ['1', '2']);
  });

  test('"Due Today" asks for the local date of the app\'s zone and shows only what is due then', async () => {
    await app.eval('main', () => window.scrollTo(0, 0));
    await page.press('Filter Pending action items by due date');
    await page.press('Due Today');
    await page.press('Apply Filter');
    await page.find(control('Clear filter Due Today'));
    const today = todayIn(TZ);
    await waitFor(async () => (await groupIds()).join() === 'today-rec', { what: 'only the item due today' });
    const sent = boardRequests().filter((q) => q.from_date);
    assert.ok(sent.length >= 2, 'the count and the list of Pending');
    assert.ok(sent.every((q) => q.bucket === 'pending' && q.from_date === today && q.to_date === today), JSON.stringify(sent));
    await page.press('Clear filter Due Today');
    await page.find(control('Trio meeting, 3 pending action items'));
  });

  test('completing three items of which one is refused: the error, two gone, the selection emptied', async () => {
    server.fault({ method: 'POST', path: `/api/action-items/${trio[1].id}/complete`, kind: 'status', status: 500, body: { message: 'This item is locked' } });
    await page.press('Trio meeting, 3 pending action items');
    await page.press('Select all 3 action items');
    await page.find(control('Clear all 3 selected action items'));
    await page.press('mark as complete 3 action items');
    const alert = await page.find('//*[@role="alert"]', { name: 'the error text' });
    assert.equal(await alert.getText(), 'This item is locked');
    await page.find(control('Trio meeting, 1 pending action items'), { name: 'the group after the refresh' });
    await page.find(control('Select action items to mark as complete'));
    assert.equal(await attr('Trio task 2', 'aria-pressed'), 'false');
    assert.equal(await attr('Trio task 1', 'aria-pressed'), null);
    const posts = server.log.filter((e) => e.method === 'POST' && /^\/api\/action-items\/\d+\/complete$/.test(e.path));
    assert.deepEqual(posts.map((e) => e.path).sort(), trio.map((t) => `/api/action-items/${t.id}/complete`).sort());
    assert.ok(posts.every((e) => e.body?.completion_note === ''));
    await page.find(control('Complete action items, 3'));
    server.clearFaults();
  });

  test('reopening a completed item: one reopen request; it leaves Completed and shows under Pending, marked reopened', async () => {
    const [reopened, , stillDone] = trio; // the first and third were completed by the test before
    const changes = () => server.log.filter((e) => e.method === 'POST' && /^\/api\/action-items\/[^/]+\/(complete|reopen)$/.test(e.path));
    const before = changes().length;
    const rowsOf = (group) => app.eval('main', (g) => [...document.querySelectorAll(`[data-testid="recording-group"][data-id="${g}"] [data-testid="action-item-row"]`)].map((r) => r.dataset.id), group);

    await page.press('Complete action items, 3');
    await page.press('Trio meeting, 2 completed action items');
    await page.press(reopened.action_item_text);
    await page.press('reopen 1 action item');
    await page.find(control('Trio meeting, 1 completed action items'), { name: 'the completed group after the refresh' });
    assert.deepEqual(changes().slice(before).map((e) => [e.path, e.body]), [[`/api/action-items/${reopened.id}/reopen`, { reopen_reason: '' }]]);
    assert.deepEqual(await rowsOf('trio'), [String(stillDone.id)]);
    await page.find(control('Complete action items, 2'));

    await page.press('Pending action items, 63');
    await page.press('Trio meeting, 2 pending action items');
    const row = await page.find(`//li[@data-testid="action-item-row" and @data-id="${reopened.id}"]`);
    assert.match(await row.getText(), /^Trio task 1Due .+Reopened .+ by board@example\.com$/);
    assert.deepEqual((await rowsOf('trio')).sort(), [trio[0].id, trio[1].id].map(String).sort());
  });

  test("an administrator's board asks for the first member by name", async () => {
    const boss = await standInSession(server, ADMIN);
    await page.go('#/about');
    await signInWithSession(app, boss);
    server.log.length = 0;
    await page.go('#/action-items');
    await page.find(control('Select user, currently aaron'), { name: 'the member picker' });
    await page.find(control("Aaron's meeting, 1 pending action items"), { name: "aaron's board" });
    // The group shows once the list is in; the counts may still be on their way.
    const withMember = () => boardRequests().filter((q) => q.user_ids);
    await waitFor(
      () => ['pending 1', 'overdue 1', 'completed 1', 'pending 50'].every((r) => withMember().some((q) => `${q.bucket} ${q.limit} ${q.user_ids}` === `${r} ${aaron.id}`)),
      { what: "the member's three counts and first page" },
    ).catch((err) => {
      throw new Error(`${err.message}; asked: ${JSON.stringify(boardRequests())}`);
    });
    assert.ok(withMember().every((q) => q.user_ids === String(aaron.id)), JSON.stringify(boardRequests()));
    await page.press('Select user, currently aaron');
    const names = await app.eval('main', () => [...document.querySelectorAll('[role="option"] .font-medium')].map((n) => n.textContent));
    assert.deepEqual(names, ['aaron', 'Boss', 'Zed']);
  });
});
