// Home, the history list and the quick view, clicked through in the real app against the stand-in
// seeded with 1,000 recordings, a few chosen ones (kept here, on a phone, in the cloud, damaged,
// outside the recordings folder) and two saves parked on this device.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { addRecording, seedActionItems, seedRecordings } from '../../devserver/routes/seed.mjs';
import { waitFor } from './harness.mjs';
import { parkedSave, writeParkedSaves } from './saves.mjs';
import { logOutByMenu, signInWithSession, standInSession, useWorld } from './session.mjs';

const EMAIL = 'library@example.com';
const SEGMENTS = [
  { start: 0, end: 2.5, speaker: 'Alice', text: 'Hello there' },
  { start: 3, end: 5, speaker: 'Bob', text: 'Hi Alice' },
];

describe('home, history and quick view', () => {
  let desktop;
  let server;
  let app;
  let page;
  let user;
  let token;
  let root;
  const world = useWorld({
    pulse: true,
    async prepare(w) {
      ({ desktop, server } = w);
      ({ token, user } = await signIn(EMAIL));
      root = path.join(desktop.home, 'Downloads', 'VevurIviru');

      seedRecordings(server.ctx, EMAIL, 1000);
      seedActionItems(server.ctx, EMAIL, { pending: 3, completed: 1 });
      const outside = path.join(desktop.root, 'elsewhere');
      fs.mkdirSync(outside, { recursive: true });
      fs.writeFileSync(path.join(outside, 'transcript.json'), JSON.stringify({ segments: [{ start: 0, end: 1, text: 'SECRET outside' }] }));
      fs.mkdirSync(path.join(root, String(user.id)), { recursive: true });
      fs.symlinkSync(outside, recFolder('linked-1'));
      const here = writeLocal('here-1', JSON.stringify({ segments: SEGMENTS, summary: 'Old summary', action_items: ['Old item'], extra: { kept: true } }));
      const damaged = writeLocal('damaged-1', JSON.stringify({ segments: SEGMENTS, summary: 'Fine so far', action_items: [] }));
      const chosen = [
        { place: 'local', row: { id: 'here-1', file_name: 'Here and now', source: 'desktop', source_platform: 'linux', transcript_location: here, created_at: minutesAhead(9) } },
        { place: 'local', row: { id: 'phone-1', file_name: 'Phone memo', source: 'mobile', source_platform: 'ios', transcript_location: '/var/mobile/t.json', created_at: minutesAhead(8) } },
        { place: 's3', row: { id: 'cloud-1', file_name: 'Cloud chat', created_at: minutesAhead(7) }, transcript: { segments: SEGMENTS.map((s) => [s.start, s.end, s.speaker, s.text]), summary: null, action_items: null } },
        { place: 's3', row: { id: '../x', file_name: 'Odd id', created_at: minutesAhead(6) }, transcript: { segments: [], summary: null, action_items: null } },
        { place: 'local', row: { id: 'outside-1', file_name: 'Outside file', source_platform: 'linux', transcript_location: path.join(outside, 'transcript.json'), created_at: minutesAhead(5) } },
        { place: 'local', row: { id: 'linked-1', file_name: 'Linked folder', source_platform: 'linux', transcript_location: path.join(recFolder('linked-1'), 'transcript.json'), created_at: minutesAhead(4) } },
        { place: 'local', row: { id: 'damaged-1', file_name: 'Damaged file', source_platform: 'linux', transcript_location: damaged, created_at: minutesAhead(3) } },
        { place: 's3', row: { id: 'doomed-1', file_name: 'Doomed', created_at: minutesAhead(2) } },
      ];
      for (const r of chosen) addRecording(server.ctx, EMAIL, r);

      // Two saves parked on this device while the server refused them, as the queue keeps them.
      const parked = ['parked-2', 'parked-1'].map((id, i) =>
        parkedSave(desktop, {
          id,
          userId: user.id,
          tags: ['offline'],
          transcriptPath: writeLocal(id, JSON.stringify({ segments: [], summary: null, action_items: null })),
          durationSeconds: 42 + i,
          createdAt: minutesAhead(-i),
          attempts: 1,
          lastError: 'Uploads are refused',
          refusedAt: minutesAhead(-i),
          refusalAlerted: true,
        }),
      );
      // The server goes on refusing their uploads, so the sync loop keeps them waiting.
      server.fault({ method: 'POST', path: '/api/database/cloud/upload', kind: 'status', status: 403, body: { message: 'Uploads are refused' } });
      writeParkedSaves(desktop, parked);
    },
  });
  const file = (p) => fs.readFileSync(p, 'utf8');
  const recFolder = (id) => path.join(root, String(user.id), id);

  const signIn = (email) => standInSession(server, email, { name: 'Lib', tandc: true });
  function writeLocal(id, content) {
    fs.mkdirSync(recFolder(id), { recursive: true });
    const t = path.join(recFolder(id), 'transcript.json');
    fs.writeFileSync(t, content);
    fs.writeFileSync(path.join(recFolder(id), 'recording.wav'), 'RIFF');
    return t;
  }
  const minutesAhead = (n) => new Date(Date.now() + n * 60_000).toISOString();

  // ---- driving the page ----
  const row = (id) => `//li[@data-testid="recording-row" and @data-id=${JSON.stringify(id)}]`;
  const rowIds = () => app.eval('main', () => [...document.querySelectorAll('[data-testid="recording-row"]')].map((r) => r.dataset.id));
  const countLine = () => app.eval('main', () => document.querySelector('[data-testid="count-line"]')?.textContent ?? null);
  const listRequests = () => server.log.filter((e) => e.path === '/api/database/recordings').map((e) => e.query.page);
  async function openQuickView(id, section) {
    await page.click(`${row(id)}//button[@title="More"]`);
    await page.press(section, { scope: row(id) });
    await page.find('//div[@role="dialog" and @aria-label="Quick view"]');
  }
  async function closeQuickView() {
    await page.press('Close', { scope: '//div[@aria-label="Quick view"]' });
    await waitFor(async () => !(await app.eval('main', () => !!document.querySelector('[aria-label="Quick view"]'))), { what: 'the quick view closed' });
  }
  const retype = (css, text) => page.type(css, text, { clear: true });
  const search = (text) => retype('input[aria-label="Search recordings"]', text);
  const scrollToEnd = () => app.eval('main', () => document.querySelector('[data-testid="page-marker"]').scrollIntoView());

  before(async () => {
    ({ app, page } = world);
    await signInWithSession(app, { token, user });
    await page.go('#/');
  });

  test('Home: the month\'s figures, pending action items, saves waiting to sync; the storage card leads to the settings', async () => {
    const stats = (await (await fetch(`${server.url}/api/database/stats`, { headers: { Authorization: `Bearer ${token}` } })).json()).data;
    const figures = () => app.eval('main', () => [
      document.querySelector('[data-testid="monthly-count"]')?.textContent,
      document.querySelector('[data-testid="monthly-minutes"]')?.textContent,
    ]);
    // The tiles show placeholders (or nothing) until the figures arrive; the last value seen is in the failure.
    const expected = JSON.stringify([String(stats.monthly_recordings_count), String(Math.round(stats.recording_time))]);
    await waitFor(async () => {
      const seen = JSON.stringify(await figures());
      if (seen !== expected) throw new Error(`the tiles show ${seen}`);
      return true;
    }, { what: `the figures ${expected}` });
    await page.waitForText('3 pending');
    await page.waitForText('2 recordings waiting to sync');
    await page.waitForText('Connect Drive');
    await page.click('//button[@data-testid="home-storage-card"]');
    await page.waitForHash('#/settings?openStorageDropdown=true');
    await page.go('#/');
  });

  test('German picked in the language picker: the next recording\'s socket asks for "de"', async () => {
    await page.press('English', { scope: '//*[@data-testid="language-row"]' });
    await page.type('input[placeholder="Search"]', 'chin');
    await page.waitForText('No languages found');
    await page.press('Clear search');
    await page.type('input[placeholder="Search"]', 'germ');
    await page.press('German', { scope: '//*[@data-testid="language-list"]' });
    await waitFor(async () => (await app.eval('main', () => window.__TEST_FRAME__.session().language)) === 'german', { what: 'German chosen' });
    server.streaming.reset();
    await page.press('Start Recording');
    await page.waitForHash('#/recording');
    const conn = await waitFor(() => server.streaming.connections[0], { what: 'the streaming socket', timeout: 20000 });
    assert.equal(conn.language, 'de');
    await app.eval('main', () => window.__TEST_RECORDER__.controller.discard());
    await page.go('#/');
  });

  test('/history: pending rows first, 20 server rows, the count, paging on scroll with "Loading more…", none while searching', async () => {
    await page.click('//button[@data-testid="month-tile"]');
    await page.waitForHash('#/history');
    await waitFor(async () => (await rowIds()).length === 22, { what: '22 rows' });
    const ids = await rowIds();
    assert.deepEqual(ids.slice(0, 3), ['parked-2', 'parked-1', 'here-1']);
    assert.equal(await countLine(), '1010 recordings');
    assert.match(await app.eval('main', () => document.querySelector('[data-id="parked-2"] [data-testid="row-location"]').textContent), /Waiting to sync/);

    server.fault({ path: '/api/database/recordings', kind: 'delay', ms: 2000, times: 1 });
    await scrollToEnd();
    await page.waitForText('Loading more…');
    await waitFor(async () => (await rowIds()).length === 42, { what: '42 rows' });
    assert.deepEqual(listRequests(), ['1', '2']);
    assert.equal((await page.text()).includes('Loading more…'), false);
    // A scroll held at the end keeps paging (the marker never leaves the observer's reach).
    await waitFor(async () => (await scrollToEnd(), (await rowIds()).length >= 102), { what: '102 rows', interval: 50, timeout: 30000 });
    assert.deepEqual(listRequests().slice(0, 5), ['1', '2', '3', '4', '5']);

    await search('budget');
    await waitFor(async () => (await countLine()) !== '1010 recordings', { what: 'the search count' });
    const names = await app.eval('main', () => [...document.querySelectorAll('[data-testid="row-name"]')].map((n) => n.textContent));
    assert.ok(names.length > 0);
    assert.ok(names.some((n) => !/budget/i.test(n)), 'a row matched by its ";" tag alone');
    assert.equal(await countLine(), `${names.length} recording${names.length === 1 ? '' : 's'}`);
    // From here on, each list request the page opens is noted with what the search field held then.
    await app.eval('main', () => {
      const open = (window.__plainOpen = XMLHttpRequest.prototype.open);
      window.__listAsked = [];
      XMLHttpRequest.prototype.open = function (method, url, ...rest) {
        if (/\/database\/recordings(\?|$)/.test(String(url))) {
          window.__listAsked.push({ url: String(url), search: document.querySelector('input[aria-label="Search recordings"]').value });
        }
        return open.call(this, method, url, ...rest);
      };
    });
    // The marker brought into reach while searching. A frame's scroll events come before its
    // intersection reports, and the page's observer reports before this later one: once this one
    // has seen the marker, the page has had both chances to ask for a page.
    await app.eval('main', () => new Promise((resolve) => {
      const marker = document.querySelector('[data-testid="page-marker"]');
      const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && (seen.disconnect(), resolve()), { rootMargin: '200px' });
      seen.observe(marker);
      marker.scrollIntoView();
    }));
    await search('zzz');
    await page.waitForText('No results found');
    await search('');
    await waitFor(async () => (await rowIds()).length >= 102, { what: 'all rows back' });
    // Held at the end with the search cleared, the list pages on, and the note sees it.
    await waitFor(async () => (await scrollToEnd(), (await app.eval('main', () => window.__listAsked.length)) > 0), { what: 'a page after the search', interval: 50 });
    const asked = await app.eval('main', () => {
      XMLHttpRequest.prototype.open = window.__plainOpen;
      return window.__listAsked;
    });
    assert.deepEqual(asked.filter((r) => r.search !== ''), [], 'no paging while searching');
  });

  test('side by side: kept here, in the cloud, and on a phone at 70 % with its dialog', async () => {
    const place = (id) => app.eval('main', (i) => document.querySelector(`[data-id="${i}"] [data-testid="row-location"]`).textContent.trim(), id);
    assert.equal(await place('here-1'), 'Local · This device');
    assert.equal(await place('cloud-1'), 'ZudavUruza');
    assert.equal(await place('phone-1'), 'Local · iOS');
    assert.equal(await app.eval('main', () => getComputedStyle(document.querySelector('[data-id="phone-1"]')).opacity), '0.7');
    await page.click(row('phone-1'));
    await page.waitForText('"Phone memo" was saved locally on another device (iOS). Open it on that device to play it or read its transcript.');
    await page.press('OK', { scope: '//*[@role="alertdialog"]' });
    // The phone's path was never asked about; the outside one was refused before any read.
    assert.equal(app.output().includes('SECRET outside'), false);
  });

  test('quick view: "Speakers" opens its tab; renaming on a local row changes only its file, on a cloud row posts the mapping', async () => {
    const here = path.join(recFolder('here-1'), 'transcript.json');
    const before = JSON.parse(file(here));
    await openQuickView('here-1', 'Speakers');
    assert.equal(await app.eval('main', () => document.querySelector('[role="tab"][aria-selected="true"]').textContent.trim()), 'Speakers');
    await page.waitForText('Alice');
    const requests = server.log.length;
    await page.press('Rename', { scope: '//div[@aria-label="Quick view"]' });
    await retype('input[aria-label="Name for Alice"]', 'Bob');
    await retype('input[aria-label="Name for Bob"]', 'Alice');
    await page.press('Save', { scope: '//div[@aria-label="Edit Speakers"]' });
    await waitFor(() => JSON.parse(file(here)).segments[0].speaker === 'Bob', { what: 'the file relabelled' });
    const after = JSON.parse(file(here));
    assert.deepEqual(after, { ...before, segments: before.segments.map((s, i) => ({ ...s, speaker: ['Bob', 'Alice'][i] })) });
    assert.equal(server.log.slice(requests).some((e) => e.path.startsWith('/api/database/update/')), false);
    await closeQuickView();

    await openQuickView('cloud-1', 'Speakers');
    await page.waitForText('Alice');
    await page.press('Rename', { scope: '//div[@aria-label="Quick view"]' });
    await retype('input[aria-label="Name for Alice"]', 'Ann');
    await page.press('Save', { scope: '//div[@aria-label="Edit Speakers"]' });
    const posted = await waitFor(() => server.log.find((e) => e.path === '/api/database/update/transcript-speaker'), { what: 'the rename request' });
    assert.deepEqual(posted.body, { transcript_location: 'stand-in://transcripts/cloud-1', speaker_mappings: { Alice: 'Ann' }, recording_id: 'cloud-1' });
    await page.waitForText('Ann');
    await closeQuickView();
  });

  test('quick view: a local Regenerate rewrites only summary and action items; the transcript exports through the save dialog', async () => {
    const here = path.join(recFolder('here-1'), 'transcript.json');
    const segmentsText = (t) => t.slice(0, t.indexOf(',"summary"'));
    const before = file(here);
    await openQuickView('here-1', 'Summary');
    await page.waitForText('Old summary');
    await page.press('Regenerate', { scope: '//div[@aria-label="Quick view"]' });
    await page.waitForText('Generated by the local stand-in');
    const after = file(here);
    assert.equal(segmentsText(after), segmentsText(before), 'segments byte-identical');
    const parsed = JSON.parse(after);
    assert.match(parsed.summary, /local stand-in/i);
    assert.equal(parsed.action_items.length, 1);
    assert.deepEqual(parsed.extra, { kept: true });
    assert.equal(server.log.some((e) => e.path === '/api/database/update/transcript-content'), false);

    const target = path.join(desktop.root, 'exports', 'transcript.txt');
    fs.mkdirSync(path.dirname(target), { recursive: true });
    await app.eval('main', (p) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer: p }), target);
    await page.press('Transcript', { scope: '//div[@aria-label="Quick view"]//nav' });
    await page.press('Download transcript');
    await waitFor(() => fs.existsSync(target), { what: 'the export written' });
    const date = await app.eval('main', (c) => new Date(c).toLocaleDateString(), JSON.parse(JSON.stringify(server.ctx.state.library.recordings.get('here-1').row.created_at)));
    assert.equal(file(target), `Recording: Here and now\nDate: ${date}\n\nBob [0:00]: Hello there\nAlice [0:03]: Hi Alice\n`);
    const req = (await app.eval('main', () => window.__TEST_SHELL__.invoke('plugin:test|dialog_requests'))).at(-1);
    assert.deepEqual(req.options, { defaultPath: 'Transcript_Here_and_now.txt', filters: [{ name: 'Text', extensions: ['txt'] }] });
    await closeQuickView();
  });

  test('bad input: "../x" is encoded; files outside the root or through a link are never read; a damaged file is left byte-identical', async () => {
    await openQuickView('../x', 'Summary');
    await waitFor(() => server.log.some((e) => e.path === '/api/database/recording/..%2Fx'), { what: 'the encoded row request' });
    assert.equal(server.log.some((e) => e.path.includes('/../') || e.path.endsWith('/x') && !e.path.includes('%2F')), false);
    await closeQuickView();

    // Outside the recordings folder, directly or through a linked folder: the check refuses both
    // paths before any read, so the rows count as kept on another device and open nothing.
    for (const id of ['outside-1', 'linked-1']) {
      await waitFor(() => app.eval('main', (i) => document.querySelector(`[data-id="${i}"]`)?.title === 'Saved on another device. Open it on that device.', id), { what: `${id} on another device` });
      await page.click(row(id));
      await page.waitForText('was saved locally on another device (Linux)');
      await page.press('OK', { scope: '//*[@role="alertdialog"]' });
    }
    assert.equal(app.output().includes('SECRET outside'), false);
    assert.equal((await page.text()).includes('SECRET outside'), false);

    // A file damaged after the view read it: Regenerate fails and leaves it byte for byte.
    const damaged = path.join(recFolder('damaged-1'), 'transcript.json');
    await openQuickView('damaged-1', 'Summary');
    await page.waitForText('Fine so far');
    fs.writeFileSync(damaged, '{"segments":[{"text":"cut');
    await page.press('Regenerate', { scope: '//div[@aria-label="Quick view"]' });
    const error = await waitFor(() => app.eval('main', () => document.querySelector('[data-testid="quick-view-error"]')?.textContent), { what: 'the error line' });
    assert.match(error, /could not be read/);
    assert.equal(file(damaged), '{"segments":[{"text":"cut');
    await closeQuickView();
  });

  test('delete: a refusal shows the server\'s details; a good delete removes the row; a parked save is deleted with its files', async () => {
    server.fault({ method: 'DELETE', path: '/api/database/recording/doomed-1', kind: 'status', status: 500, body: { details: 'x' }, times: 1 });
    for (const expectGone of [false, true]) {
      await openMenuDelete('doomed-1');
      await page.press('Delete', { scope: '//div[@role="dialog" and @aria-label="Delete Recording"]' });
      if (!expectGone) {
        await waitFor(async () => (await app.eval('main', () => document.querySelector('[data-testid="delete-error"]')?.textContent)) === 'x', { what: 'the error "x"' });
      }
    }
    await waitFor(async () => !(await rowIds()).includes('doomed-1'), { what: 'the row gone' });

    const audio = path.join(recFolder('parked-1'), 'recording.wav');
    await openMenuDelete('parked-1');
    await page.waitForText('Are you sure you want to delete "Parked parked-1"? This action cannot be undone.');
    await page.press('Delete', { scope: '//div[@role="dialog" and @aria-label="Delete Recording"]' });
    await waitFor(async () => !(await rowIds()).includes('parked-1'), { what: 'the parked row gone' });
    await waitFor(() => !fs.existsSync(audio), { what: 'its audio deleted' });
  });

  async function openMenuDelete(id) {
    await page.click(`${row(id)}//button[@title="More"]`);
    await page.press('Delete', { scope: row(id) });
  }

  test('failing and empty: an unreachable list with a parked save, then without; a new user\'s empty list starts a recording', async () => {
    // Signing out clears the cached list; signing in again starts with none.
    await logOutByMenu(app);
    assert.equal(await app.eval('main', () => window.__TEST_FRAME__.session().token), null);
    await signInWithSession(app, { token, user });
    server.fault({ path: '/api/database/recordings', kind: 'html', status: 503 });
    await page.go('#/history');
    await page.waitForText('Couldn\'t reach your account — showing recordings saved on this device.', { timeout: 30000 });
    assert.deepEqual(await rowIds(), ['parked-2']);
    await openMenuDelete('parked-2');
    await page.press('Delete', { scope: '//div[@role="dialog" and @aria-label="Delete Recording"]' });
    await page.waitForText('Could not load recordings.');
    server.clearFaults();

    const other = await signIn('empty@example.com');
    await signInWithSession(app, other);
    await page.go('#/');
    await page.go('#/history');
    await page.waitForText('No recordings yet');
    await page.press('Start Recording', { scope: '//main' });
    await page.waitForHash('#/recording');
    await app.eval('main', () => window.__TEST_RECORDER__.controller.discard());
  });
});
