// More of one recording's page, clicked through in the real app against the stand-in: the player,
// an audio link that fails to play, the English toggle, refines that outlive the screen or the
// session, a recording still waiting to sync, a move to OneDrive, the assistant's links and
// failures, sharing a local and a drive row, and failures shown in place.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { addRecording } from '../../devserver/routes/seed.mjs';
import { setUserStorage } from '../../devserver/routes/storage.mjs';
import { installLinkHandler, waitFor, wavFile } from './harness.mjs';
import { parkedSave, writeParkedSaves } from './saves.mjs';
import { logOutByMenu, signInWithSession, standInSession, useWorld } from './session.mjs';

const EMAIL = 'detail-more@example.com';

const wav = (seconds = 1) => wavFile(16000 * seconds);

describe('recording detail, more', () => {
  let desktop;
  let server;
  let app;
  let page;
  let token;
  let user;
  let openedLinks;
  const cloud = {}; // name -> { id, audio }

  const api = (p, init = {}) => fetch(`${server.url}/api${p}`, { ...init, headers: { Authorization: `Bearer ${token}`, ...(init.headers ?? {}) } });
  const admin = (p, body) => fetch(`${server.url}/__admin${p}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const jobsSeen = async () => (await (await fetch(`${server.url}/__admin/jobs`)).json());
  const logged = (method, p) => server.log.filter((e) => e.method === method && (p instanceof RegExp ? p.test(e.path) : e.path === p));
  const folderOf = (id) => path.join(desktop.home, 'Downloads', 'VevurIviru', String(user.id), id);
  const press = (label, scope = '') => page.press(label, { scope });
  const audioState = () => app.eval('main', () => {
    const a = document.querySelector('[data-testid="audio-element"]');
    return a && { src: a.currentSrc || a.src, time: a.currentTime, paused: a.paused, ready: a.readyState };
  });

  /** A cloud recording with real audio, stored through the upload endpoint. */
  async function uploadCloud(name, { seconds = 1, transcript } = {}) {
    const id = crypto.randomUUID();
    const audio = wav(seconds);
    const form = new FormData();
    form.append('audio_file', new Blob([audio], { type: 'audio/wav' }), 'recording.wav');
    form.append('file_name', name);
    form.append('cloud_provider', 's3');
    form.append('transcript_data', JSON.stringify(transcript ?? { segments: [[0, 1, null, `Words of ${name}.`]], summary: null, action_items: null }));
    form.append('duration', String(seconds));
    form.append('idempotency_key', crypto.randomUUID());
    form.append('existing_recording_id', id);
    assert.equal((await api('/database/cloud/upload', { method: 'POST', body: form })).status, 201);
    cloud[name] = { id, audio };
    return id;
  }

  /** A recording kept on this device: its WAV and transcript.json in its own folder. */
  function addLocal(id, name, transcript) {
    const folder = folderOf(id);
    fs.mkdirSync(folder, { recursive: true });
    const audio = path.join(folder, 'recording.wav');
    const file = path.join(folder, 'transcript.json');
    fs.writeFileSync(audio, wav());
    fs.writeFileSync(file, JSON.stringify(transcript));
    addRecording(server.ctx, EMAIL, { place: 'local', row: { id, file_name: name, file_url: audio, transcript_location: file, source_platform: 'linux' } });
    return { audio, transcript: file };
  }

  async function startRefine(id, statuses) {
    await admin('/jobs', { statuses });
    await page.go(`#/recordings/${id}`);
    await press('Refine Transcript');
    await waitFor(() => logged('GET', /^\/api\/diarize\/jobs\/[^/]+$/).length > 0, { what: 'the first job poll', timeout: 20000 });
  }

  const world = useWorld({
    pulse: true,
    async prepare(w) {
      ({ desktop, server } = w);
      ({ token, user } = await standInSession(server, EMAIL, { name: 'Mo', tandc: true }));

      await uploadCloud('Player', { seconds: 30 });
      await uploadCloud('Flaky audio', { seconds: 2 });
      await uploadCloud('Reunión', { transcript: { segments: [[0, 1, null, 'Hola a todos.']], summary: 'Resumen de la reunión', action_items: ['Enviar el acta'], original_language: 'spanish' } });
      await uploadCloud('Left behind');
      await uploadCloud('Signed out');

      // One save parked on this device while the server refused it, as the queue keeps it.
      const parked = 'parked-1';
      fs.mkdirSync(folderOf(parked), { recursive: true });
      fs.writeFileSync(path.join(folderOf(parked), 'recording.wav'), wav());
      fs.writeFileSync(path.join(folderOf(parked), 'transcript.json'), JSON.stringify({ segments: [{ start: 0, end: 1, text: 'Still waiting here.' }], summary: null, action_items: null }));
      const entry = parkedSave(desktop, {
        id: parked,
        userId: user.id,
        title: 'Parked save',
        attempts: 1,
        lastError: 'Uploads are refused',
        refusedAt: new Date().toISOString(),
        refusalAlerted: true,
      });
      // The server refuses its upload until that case is done, so it stays waiting.
      server.fault({ method: 'POST', path: '/api/database/cloud/upload', kind: 'status', status: 403, body: { message: 'Uploads are refused' } });
      writeParkedSaves(desktop, [entry]);
      openedLinks = installLinkHandler(desktop);
    },
  });
  before(async () => {
    ({ app, page } = world);
    await signInWithSession(app, { token, user });
  });

  test('a recording waiting to sync opens from its pending entry; Delete removes the entry and its files only here', async () => {
    await page.go('#/history');
    await page.click('//li[@data-testid="recording-row" and @data-id="parked-1"]//*[normalize-space()="Parked save"]');
    await page.waitForHash('#/recordings/parked-1');
    await page.waitForText('Still waiting here.');
    await press('Delete Recording');
    await press('Delete', '//*[@role="dialog"]');
    await page.waitForHash('#/history');
    await waitFor(() => !fs.existsSync(folderOf('parked-1')) || fs.readdirSync(folderOf('parked-1')).length === 0, { what: 'the parked files removed' });
    const pending = await app.eval('main', () => window.__TEST_RECORDER__.pending().entries.map((e) => e.id));
    assert.deepEqual(pending, []);
    assert.equal(logged('DELETE', '/api/database/recording/parked-1').length, 0);
    server.clearFaults();
  });

  test('play, then skip forward and back by 10 s', async () => {
    await page.go(`#/recordings/${cloud.Player.id}`);
    await page.find('//section[@data-testid="audio-player"]');
    await waitFor(async () => (await audioState())?.ready >= 1, { what: 'the audio loaded' });
    await press('Play');
    await waitFor(async () => { const s = await audioState(); return !s.paused && s.time > 0.2; }, { what: 'the audio playing' });
    await page.find('//button[@aria-label="Pause"]');
    const before = (await audioState()).time;
    await press('Forward 10s');
    // The clock may not have moved between a skip and the read (a busy machine): allow a rounding
    // error below the exact 10 s step, none for a step that fell short.
    const slack = 0.01;
    const ahead = (await audioState()).time;
    assert.ok(ahead >= before + 10 - slack && ahead < before + 12, `forward: ${before} -> ${ahead}`);
    await press('Back 10s');
    const back = (await audioState()).time;
    assert.ok(back >= ahead - 10 - slack && back < ahead - 8, `back: ${ahead} -> ${back}`);
    await press('Pause');
    await waitFor(async () => (await audioState()).paused, { what: 'the audio paused' });
  });

  test('an API-origin audio link that fails to play is downloaded once, then plays from the copy', async () => {
    const id = cloud['Flaky audio'].id;
    const audioPath = /^\/stand-in\/audio\//;
    const before = logged('GET', audioPath).length;
    server.fault({ method: 'GET', path: audioPath, kind: 'html', status: 502, times: 1 });
    await page.go(`#/recordings/${id}`);
    await waitFor(async () => (await audioState())?.src.startsWith('blob:'), { what: 'the downloaded copy in the player', timeout: 20000 });
    await press('Play');
    await waitFor(async () => { const s = await audioState(); return !s.paused || s.time > 0; }, { what: 'the copy playing' });
    const requests = logged('GET', audioPath).slice(before);
    const downloads = requests.filter((e) => !/Mozilla/.test(e.headers['user-agent'] ?? ''));
    assert.equal(downloads.length, 1, `audio requests: ${requests.map((e) => e.headers['user-agent']).join(' | ')}`);
    await press('Pause').catch(() => {});
  });

  test('"spanish": the English toggle on, off and on again asks the server once', async () => {
    await page.go(`#/recordings/${cloud['Reunión'].id}`);
    await page.waitForText('Resumen de la reunión');
    const toggle = '//*[@data-testid="summary-card"]//button[@aria-label="Translate to English"]';
    await page.click(toggle);
    await page.waitForText('Resumen de la reunión (English');
    await page.click(`${toggle}[@aria-pressed="true"]`);
    await waitFor(async () => !(await page.text()).includes('(English'), { what: 'the original summary back' });
    await page.click(`${toggle}[@aria-pressed="false"]`);
    await page.waitForText('Resumen de la reunión (English');
    assert.equal(logged('POST', '/api/agent/translate').length, 1);
  });

  test('leaving the screen during a refine: polling goes on, the result is stored once and acknowledged once', async () => {
    const id = cloud['Left behind'].id;
    server.log.length = 0;
    const acksBefore = (await jobsSeen()).acks.length;
    await startRefine(id, ['queued', 'diarizing', 'complete']);
    await page.go('#/history');
    await waitFor(async () => (await jobsSeen()).acks.length === acksBefore + 1, { what: 'the ack', timeout: 30000 });
    const stores = logged('POST', '/api/database/update/transcript-content').filter((e) => String(e.body.recording_id) === id);
    assert.equal(stores.length, 1);
    assert.equal(stores[0].body.is_refined, true);
    assert.ok(Array.isArray(stores[0].body.new_segments) && stores[0].body.new_segments.length > 0);
    assert.equal(logged('GET', /^\/api\/diarize\/jobs\/[^/]+$/).length, 3);
    assert.ok(!(await page.text()).includes('Transcript Refined Successfully'));
  });

  test('signing out during a refine: no poll after it, nothing stored, no ack', async () => {
    const id = cloud['Signed out'].id;
    server.log.length = 0;
    const acksBefore = (await jobsSeen()).acks.length;
    const polled = () => logged('GET', /^\/api\/diarize\/jobs\/[^/]+$/);
    // Each job poll the page opens, with whether a session was held then and when its answer came.
    await app.eval('main', () => {
      const open = (window.__plainOpen = XMLHttpRequest.prototype.open);
      const polls = (window.__polls = []);
      XMLHttpRequest.prototype.open = function (method, url, ...rest) {
        if (/\/diarize\/jobs\/[^/]+$/.test(String(url))) {
          const poll = { signedIn: window.__TEST_FRAME__.session().token !== null, openedAt: performance.now(), answeredAt: null };
          polls.push(poll);
          this.addEventListener('loadend', () => (poll.answeredAt = performance.now()));
        }
        return open.call(this, method, url, ...rest);
      };
    });
    try {
      await startRefine(id, ['queued', 'queued', 'queued', 'queued', 'complete']);
      // The loop's period, as the page keeps it: from one poll's answer to the next poll.
      const [first, second] = await waitFor(
        () => app.eval('main', () => (window.__polls.length >= 2 && window.__polls[0].answeredAt !== null ? window.__polls : null)),
        { what: 'two polls', timeout: 20000 },
      );
      const period = second.openedAt - first.answeredAt;
      await logOutByMenu(app);
      // A loop that went on would open its next poll one period after the last answer, from a
      // timer started then. A timer of that period started after that answer fires after the
      // loop's (timers fire in the order of their deadlines), so by then the poll was opened.
      const polls = await app.eval('main', (ms) => new Promise((resolve) => {
        const settle = () => (window.__polls.every((p) => p.answeredAt !== null) ? setTimeout(() => resolve(window.__polls), ms) : setTimeout(settle, 50));
        settle();
      }), period);
      assert.deepEqual(polls.filter((p) => !p.signedIn), [], 'a poll after the sign-out');
      assert.equal(polled().length, polls.length);
      assert.equal(logged('POST', '/api/database/update/transcript-content').length, 0);
      assert.equal((await jobsSeen()).acks.length, acksBefore);
      assert.ok(!(await page.text()).includes('Refinement Failed'));
    } finally {
      await app.eval('main', () => (XMLHttpRequest.prototype.open = window.__plainOpen));
      // The later cases run signed in, whatever happened here.
      await signInWithSession(app, { token, user });
    }
  });

  test('assistant: an https link reaches the browser; a 500 shows "Could not get an answer." and gives the question back', async () => {
    const link = 'https://example.org/notes?id=7&x=a%20b';
    await admin('/chat', { answer: `See [the notes](${link}).` });
    await page.go(`#/recordings/${cloud.Player.id}?section=ask-dravi`);
    await page.find('//section[@id="section-ask-dravi"]');
    const input = await page.type('input[aria-label="Question"]', `Where are the notes?${Key.ENTER}`);
    await page.click('//section[@id="section-ask-dravi"]//a[normalize-space()="the notes"]');
    await waitFor(() => openedLinks().includes(link), { what: 'the link handed to the browser' });

    server.fault({ method: 'POST', path: '/api/agent/chat', kind: 'status', status: 500, body: { message: 'Traceback (most recent call last)' }, times: 1 });
    await input.sendKeys('Who owns it?', Key.ENTER);
    await page.find('//section[@id="section-ask-dravi"]//*[@role="alert" and normalize-space()="Could not get an answer."]');
    assert.equal(await input.getAttribute('value'), 'Who owns it?');
    const turns = await app.eval('main', () => [...document.querySelectorAll('[data-testid="user-turn"]')].map((t) => t.textContent));
    assert.deepEqual(turns, ['Where are the notes?']);
    assert.equal(await app.eval('main', () => !!document.querySelector('#section-ask-dravi [role="alert"] button')), false);
  });

  test('sharing: a local row uploads its parts in order; a drive row that cannot be read asks to connect the drive', async () => {
    const files = addLocal('share-local', 'Kept for sharing', { segments: [{ start: 0, end: 1, speaker: null, text: 'Local words' }], summary: 'Local summary', action_items: ['Local item'], summary_en: 'never sent' });
    addRecording(server.ctx, EMAIL, { place: 'onedrive', row: { id: 'share-drive', file_name: 'On the drive' } });
    const openShare = async (id) => {
      await page.go('#/history');
      await page.click(`//li[@data-testid="recording-row" and @data-id="${id}"]//button[@aria-label="Share"]`);
      await page.find('//div[@role="dialog" and @aria-label="Share Recording"]');
    };

    await openShare('share-local');
    await press('Create Share Link');
    await page.find('//input[@aria-label="Share link"]');
    const [upload] = logged('POST', '/api/sharing/upload-and-share');
    assert.deepEqual(upload.body.parts.map((p) => p.name), ['recording_file', 'transcript_text', 'title', 'duration', 'expires_in_hours', 'recording_id']);
    const file = upload.body.parts[0];
    assert.deepEqual([file.filename, file.contentType], ['recording.wav', 'audio/wav']);
    assert.equal(file.sha256, crypto.createHash('sha256').update(fs.readFileSync(files.audio)).digest('hex'));
    const transcript = upload.body.parts[1].value;
    assert.equal(transcript, JSON.stringify({ segments: [{ start: 0, end: 1, speaker: null, text: 'Local words' }], summary: 'Local summary', action_items: ['Local item'] }));
    assert.equal(upload.body.parts.find((p) => p.name === 'recording_id').value, 'share-local');
    await press('Close');

    await openShare('share-drive');
    await press('Create Share Link');
    await page.find('//div[@role="dialog"]//*[normalize-space()="Please connect to your drive to share recording."]');
    assert.equal(logged('POST', '/api/sharing/generate').length, 1);
    await press('Close');
  });

  test('move with only OneDrive connected: uploaded as "onedrive", then the local files go', async () => {
    const files = addLocal('move-1', 'Moving out', { segments: [{ start: 0, end: 1, text: 'Moving words' }], summary: 'Moving summary', action_items: [] });
    setUserStorage(server.ctx, EMAIL, { drives: { onedrive: true } });
    await page.go('#/recordings/move-1');
    await page.waitForText('Moving words');
    await press('Move to Cloud');
    await page.waitForText('Moved to Cloud ✓', { timeout: 30000 });
    const upload = logged('POST', '/api/database/cloud/upload').at(-1);
    assert.equal(upload.body.parts.find((p) => p.name === 'file_name').value, 'Moving out');
    assert.equal(upload.body.parts.find((p) => p.name === 'cloud_provider').value, 'onedrive');
    assert.ok((await page.text()).includes('"Moving out" has been moved to OneDrive.'));
    await waitFor(() => !fs.existsSync(files.audio) && !fs.existsSync(files.transcript), { what: 'the local files removed' });
    await press('OK');
    await page.waitForHash('#/history');
  });

  test('failures show their text in place and leave the local files as they were; a 401 leads to /login', async () => {
    const files = addLocal('bad-1', 'Bad input', { segments: [{ start: 0, end: 1, text: 'Bad words' }], summary: null, action_items: null });
    const bytes = fs.readFileSync(files.transcript);
    await page.go('#/recordings/bad-1');
    await page.waitForText('Bad words');
    const cases = [
      [{ kind: 'refuse' }, 'Network Error'],
      [{ kind: 'status', status: 500, body: { message: 'Summary service failed' } }, 'Summary service failed'],
      [{ kind: 'html', status: 502 }, 'Request failed with status code 502'],
    ];
    for (const [fault, text] of cases) {
      server.fault({ method: 'POST', path: '/api/agent/generate-summary', times: 1, ...fault });
      await press('Regenerate Summary');
      await page.find(`//*[@role="alert"]/p[normalize-space()=${JSON.stringify(text)}]`, { name: `"${text}" in the error line` });
      assert.deepEqual(fs.readFileSync(files.transcript), bytes, fault.kind);
      assert.ok(fs.existsSync(files.audio));
      await press('Dismiss');
    }
    server.fault({ method: 'POST', path: '/api/agent/generate-summary', kind: 'unauthorized', times: 1 });
    await press('Regenerate Summary');
    await page.waitForHash('#/login');
    assert.deepEqual(fs.readFileSync(files.transcript), bytes);
  });
});
