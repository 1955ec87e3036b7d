// Home, the history list and the quick view, clicked through in the real app against the stand-in
// seeded with 1,000 recordings, a few chosen ones (kept here, on a phone, in the cloud, damaged,
// outside the recordings folder) and two saves parked on this device.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { addRecording, seedActionItems, seedRecordings } from '../../devserver/routes/seed.mjs';
import { launchApp, sleep, startDesktop, waitFor } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { appEnv, signInWithSession, standInSession, startKeyring, startStandIn, waitForHash } from './session.mjs';

const EMAIL = 'library@example.com';
const SEGMENTS = [
  { start: 0, end: 2.5, speaker: 'Alice', text: 'Hello there' },
  { start: 3, end: 5, speaker: 'Bob', text: 'Hi Alice' },
];

describe('home, history and quick view', () => {
  let desktop;
  let server;
  let pulse;
  let app;
  let user;
  let token;
  let root;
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
  async function go(hash) {
    await app.eval('main', (h) => (location.hash = h), hash);
    await waitForHash(app, 'main', hash);
  }
  const pageText = () => app.eval('main', () => document.body.innerText);
  const waitForText = (text, timeout = 15000) => waitFor(async () => (await pageText()).includes(text), { what: `"${text}" on the page`, timeout });
  async function find(xpath, what = xpath) {
    await app.use('main');
    return waitFor(() => app.driver.findElement(By.xpath(xpath)).then((e) => e, () => null), { what });
  }
  async function press(label, scope = '') {
    const l = JSON.stringify(label);
    await (await find(`${scope}//button[normalize-space()=${l} or @aria-label=${l} or @title=${l}]`, `the button "${label}"`)).click();
  }
  const row = (id) => `//li[@data-testid="recording-row" and @data-id=${JSON.stringify(id)}]`;
  const rowIds = () => app.eval('main', () => [...document.querySelectorAll('[data-testid="recording-row"]')].map((r) => r.dataset.id));
  const countLine = () => app.eval('main', () => document.querySelector('[data-testid="count-line"]')?.textContent ?? null);
  const listRequests = () => server.log.filter((e) => e.path === '/api/database/recordings').map((e) => e.query.page);
  async function openQuickView(id, section) {
    await (await find(`${row(id)}//button[@title="More"]`)).click();
    await press(section, row(id));
    await find('//div[@role="dialog" and @aria-label="Quick view"]');
  }
  async function closeQuickView() {
    await press('Close', '//div[@aria-label="Quick view"]');
    await waitFor(async () => !(await app.eval('main', () => !!document.querySelector('[aria-label="Quick view"]'))), { what: 'the quick view closed' });
  }
  /** Replaces a field's text as a user does. (A chord's modifier stays down until the call
   *  ends in this driver, so selecting and typing are two calls.) */
  async function retype(css, text) {
    await app.use('main');
    const el = await app.driver.findElement(By.css(css));
    await el.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await el.sendKeys(Key.BACK_SPACE, ...(text ? [text] : []));
  }
  const search = (text) => retype('input[aria-label="Search recordings"]', text);
  const scrollToEnd = () => app.eval('main', () => document.querySelector('[data-testid="page-marker"]').scrollIntoView());

  before(async () => {
    desktop = await startDesktop();
    await startKeyring(desktop);
    pulse = await startPulse(desktop);
    server = await startStandIn();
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
    const parked = ['parked-2', 'parked-1'].map((id, i) => ({
      id,
      userId: String(user.id),
      kind: 'upload-cloud',
      title: `Parked ${id}`,
      tags: ['offline'],
      audioPath: path.join(recFolder(id), 'recording.wav'),
      audioFileName: 'recording.wav',
      transcriptPath: writeLocal(id, JSON.stringify({ segments: [], summary: null, action_items: null })),
      durationSeconds: 42 + i,
      language: 'english',
      recordingType: 'live',
      createdAt: minutesAhead(-i),
      cloudProvider: 's3',
      attachments: [],
      attempts: 1,
      lastError: 'Uploads are refused',
      idempotencyKey: `key-${id}`,
      destinationOverride: null,
      destination: 's3',
      refusedAt: minutesAhead(-i),
      refusalAlerted: true,
    }));
    // The server goes on refusing their uploads, so the sync loop keeps them waiting.
    server.fault({ method: 'POST', path: '/api/database/cloud/upload', kind: 'status', status: 403, body: { message: 'Uploads are refused' } });
    const settings = path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop');
    fs.mkdirSync(settings, { recursive: true });
    fs.writeFileSync(path.join(settings, 'quorbel-desktop.json'), JSON.stringify({ pendingRecordingSync: parked }), { mode: 0o600 });

    app = await launchApp(desktop, { extraEnv: { ...appEnv(server), ...pulse.env, VEVURIVIRU_STREAMING_URL: server.streamingUrl } });
    await signInWithSession(app, { token, user });
    await go('#/');
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    await pulse?.stop();
    await desktop?.stop();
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
    await waitForText('3 pending');
    await waitForText('2 recordings waiting to sync');
    await waitForText('Connect Drive');
    await (await find('//button[@data-testid="home-storage-card"]')).click();
    await waitForHash(app, 'main', '#/settings?openStorageDropdown=true');
    await go('#/');
  });

  test('German picked in the language picker: the next recording\'s socket asks for "de"', async () => {
    await press('English', '//*[@data-testid="language-row"]');
    await app.use('main');
    const field = await app.driver.findElement(By.css('input[placeholder="Search"]'));
    await field.sendKeys('chin');
    await waitForText('No languages found');
    await press('Clear search');
    await field.sendKeys('germ');
    await press('German', '//*[@data-testid="language-list"]');
    await waitFor(async () => (await app.eval('main', () => window.__TEST_FRAME__.session().language)) === 'german', { what: 'German chosen' });
    server.streaming.reset();
    await press('Start Recording');
    await waitForHash(app, 'main', '#/recording');
    const conn = await waitFor(() => server.streaming.connections[0], { what: 'the streaming socket', timeout: 20000 });
    assert.equal(conn.language, 'de');
    await app.eval('main', () => window.__TEST_RECORDER__.controller.discard());
    await go('#/');
  });

  test('/history: pending rows first, 20 server rows, the count, paging on scroll with "Loading more…", none while searching', async () => {
    await (await find('//button[@data-testid="month-tile"]')).click();
    await waitForHash(app, 'main', '#/history');
    await waitFor(async () => (await rowIds()).length === 22, { what: '22 rows' });
    const ids = await rowIds();
    assert.deepEqual(ids.slice(0, 3), ['parked-2', 'parked-1', 'here-1']);
    assert.equal(await countLine(), '1010 recordings');
    assert.match(await app.eval('main', () => document.querySelector('[data-id="parked-2"] [data-testid="row-location"]').textContent), /Waiting to sync/);

    server.fault({ path: '/api/database/recordings', kind: 'delay', ms: 2000, times: 1 });
    await scrollToEnd();
    await waitForText('Loading more…');
    await waitFor(async () => (await rowIds()).length === 42, { what: '42 rows' });
    assert.deepEqual(listRequests(), ['1', '2']);
    assert.equal((await pageText()).includes('Loading more…'), false);
    // A scroll held at the end keeps paging (the marker never leaves the observer's reach).
    await waitFor(async () => (await scrollToEnd(), (await rowIds()).length >= 102), { what: '102 rows', interval: 50, timeout: 30000 });
    assert.deepEqual(listRequests().slice(0, 5), ['1', '2', '3', '4', '5']);

    await search('budget');
    await waitFor(async () => (await countLine()) !== '1010 recordings', { what: 'the search count' });
    const names = await app.eval('main', () => [...document.querySelectorAll('[data-testid="row-name"]')].map((n) => n.textContent));
    assert.ok(names.length > 0);
    assert.ok(names.some((n) => !/budget/i.test(n)), 'a row matched by its ";" tag alone');
    assert.equal(await countLine(), `${names.length} recording${names.length === 1 ? '' : 's'}`);
    const asked = listRequests().length;
    await scrollToEnd();
    await sleep(800);
    assert.equal(listRequests().length, asked, 'no paging while searching');
    await search('zzz');
    await waitForText('No results found');
    await search('');
    await waitFor(async () => (await rowIds()).length >= 102, { what: 'all rows back' });
  });

  test('side by side: kept here, in the cloud, and on a phone at 70 % with its dialog', async () => {
    const place = (id) => app.eval('main', (i) => document.querySelector(`[data-id="${i}"] [data-testid="row-location"]`).textContent.trim(), id);
    assert.equal(await place('here-1'), 'Local · This device');
    assert.equal(await place('cloud-1'), 'ZudavUruza');
    assert.equal(await place('phone-1'), 'Local · iOS');
    assert.equal(await app.eval('main', () => getComputedStyle(document.querySelector('[data-id="phone-1"]')).opacity), '0.7');
    await (await find(row('phone-1'))).click();
    await waitForText('"Phone memo" was saved locally on another device (iOS). Open it on that device to play it or read its transcript.');
    await press('OK', '//*[@role="alertdialog"]');
    // The phone's path was never asked about; the outside one was refused before any read.
    assert.equal(app.output().includes('SECRET outside'), false);
  });

  test('quick view: "Speakers" opens its tab; renaming on a local row changes only its file, on a cloud row posts the mapping', async () => {
    const here = path.join(recFolder('here-1'), 'transcript.json');
    const before = JSON.parse(file(here));
    await openQuickView('here-1', 'Speakers');
    assert.equal(await app.eval('main', () => document.querySelector('[role="tab"][aria-selected="true"]').textContent.trim()), 'Speakers');
    await waitForText('Alice');
    const requests = server.log.length;
    await press('Rename', '//div[@aria-label="Quick view"]');
    await retype('input[aria-label="Name for Alice"]', 'Bob');
    await retype('input[aria-label="Name for Bob"]', 'Alice');
    await press('Save', '//div[@aria-label="Edit Speakers"]');
    await waitFor(() => JSON.parse(file(here)).segments[0].speaker === 'Bob', { what: 'the file relabelled' });
    const after = JSON.parse(file(here));
    assert.deepEqual(after, { ...before, segments: before.segments.map((s, i) => ({ ...s, speaker: ['Bob', 'Alice'][i] })) });
    assert.equal(server.log.slice(requests).some((e) => e.path.startsWith('/api/database/update/')), false);
    await closeQuickView();

    await openQuickView('cloud-1', 'Speakers');
    await waitForText('Alice');
    await press('Rename', '//div[@aria-label="Quick view"]');
    await retype('input[aria-label="Name for Alice"]', 'Ann');
    await press('Save', '//div[@aria-label="Edit Speakers"]');
    const posted = await waitFor(() => server.log.find((e) => e.path === '/api/database/update/transcript-speaker'), { what: 'the rename request' });
    assert.deepEqual(posted.body, { transcript_location: 'stand-in://transcripts/cloud-1', speaker_mappings: { Alice: 'Ann' }, recording_id: 'cloud-1' });
    await waitForText('Ann');
    await closeQuickView();
  });

  test('quick view: a local Regenerate rewrites only summary and action items; the transcript exports through the save dialog', async () => {
    const here = path.join(recFolder('here-1'), 'transcript.json');
    const segmentsText = (t) => t.slice(0, t.indexOf(',"summary"'));
    const before = file(here);
    await openQuickView('here-1', 'Summary');
    await waitForText('Old summary');
    await press('Regenerate', '//div[@aria-label="Quick view"]');
    await waitForText('Generated by the local stand-in');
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
    await press('Transcript', '//div[@aria-label="Quick view"]//nav');
    await press('Download transcript');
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
      await (await find(row(id))).click();
      await waitForText('was saved locally on another device (Linux)');
      await press('OK', '//*[@role="alertdialog"]');
    }
    assert.equal(app.output().includes('SECRET outside'), false);
    assert.equal((await pageText()).includes('SECRET outside'), false);

    // A file damaged after the view read it: Regenerate fails and leaves it byte for byte.
    const damaged = path.join(recFolder('damaged-1'), 'transcript.json');
    await openQuickView('damaged-1', 'Summary');
    await waitForText('Fine so far');
    fs.writeFileSync(damaged, '{"segments":[{"text":"cut');
    await press('Regenerate', '//div[@aria-label="Quick view"]');
    const error = await waitFor(() => app.eval('main', () => document.querySelector('[data-testid="quick-view-error"]')?.textContent), { what: 'the error line' });
    assert.match(error, /could not be read/);
    assert.equal(file(damaged), '{"segments":[{"text":"cut');
    await closeQuickView();
  });

  test('delete: a refusal shows the server\'s details; a good delete removes the row; a parked save is deleted with its files', async () => {
    server.fault({ method: 'DELETE', path: '/api/database/recording/doomed-1', kind: 'status', status: 500, body: { details: 'x' }, times: 1 });
    for (const expectGone of [false, true]) {
      await openMenuDelete('doomed-1');
      await press('Delete', '//div[@role="dialog" and @aria-label="Delete Recording"]');
      if (!expectGone) {
        await waitFor(async () => (await app.eval('main', () => document.querySelector('[data-testid="delete-error"]')?.textContent)) === 'x', { what: 'the error "x"' });
      }
    }
    await waitFor(async () => !(await rowIds()).includes('doomed-1'), { what: 'the row gone' });

    const audio = path.join(recFolder('parked-1'), 'recording.wav');
    await openMenuDelete('parked-1');
    await waitForText('Are you sure you want to delete "Parked parked-1"? This action cannot be undone.');
    await press('Delete', '//div[@role="dialog" and @aria-label="Delete Recording"]');
    await waitFor(async () => !(await rowIds()).includes('parked-1'), { what: 'the parked row gone' });
    await waitFor(() => !fs.existsSync(audio), { what: 'its audio deleted' });
  });

  async function openMenuDelete(id) {
    await (await find(`${row(id)}//button[@title="More"]`)).click();
    await press('Delete', row(id));
  }

  test('failing and empty: an unreachable list with a parked save, then without; a new user\'s empty list starts a recording', async () => {
    // Signing out clears the cached list; signing in again starts with none.
    await logOutByMenu();
    await signInWithSession(app, { token, user });
    server.fault({ path: '/api/database/recordings', kind: 'html', status: 503 });
    await go('#/history');
    await waitForText('Couldn\'t reach your account — showing recordings saved on this device.', 30000);
    assert.deepEqual(await rowIds(), ['parked-2']);
    await openMenuDelete('parked-2');
    await press('Delete', '//div[@role="dialog" and @aria-label="Delete Recording"]');
    await waitForText('Could not load recordings.');
    server.clearFaults();

    const other = await signIn('empty@example.com');
    await signInWithSession(app, other);
    await go('#/');
    await go('#/history');
    await waitForText('No recordings yet');
    await press('Start Recording', '//main');
    await waitForHash(app, 'main', '#/recording');
    await app.eval('main', () => window.__TEST_RECORDER__.controller.discard());
  });

  async function logOutByMenu() {
    await go('#/');
    await press('Profile');
    await press('Logout', '//*[@role="menu"]');
    await waitForText('Are you sure you want to log out?');
    await press('Log Out', '//*[@role="alertdialog"]');
    await waitForHash(app, 'main', '#/login');
    assert.equal(await app.eval('main', () => window.__TEST_FRAME__.session().token), null);
  }
});
