// One recording's page, clicked through in the real app against the stand-in: rename, regenerate,
// refine with its banner, the assistant's answers shown inert, and a recording kept on this device
// (speakers relabelled in its own file, its audio deleted), and sharing from a history row.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { addRecording } from '../../devserver/routes/seed.mjs';
import { launchApp, startDesktop, waitFor, wavFile } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { appEnv, signInWithSession, standInSession, startKeyring, startStandIn, waitForHash } from './session.mjs';

const EMAIL = 'detail@example.com';

describe('recording detail', () => {
  let desktop;
  let server;
  let pulse;
  let app;
  let token;
  let user;
  let id;
  let stored;

  const api = (p, init = {}) => fetch(`${server.url}/api${p}`, { ...init, headers: { Authorization: `Bearer ${token}`, ...(init.headers ?? {}) } });
  const admin = (p, body) => fetch(`${server.url}/__admin${p}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const logged = (method, p) => server.log.filter((e) => e.method === method && e.path === p);
  const pageText = () => app.eval('main', () => document.body.innerText);
  const waitForText = (text, timeout = 15000) => waitFor(async () => (await pageText()).includes(text), { what: `"${text}" on the page`, timeout });
  async function find(xpath, what = xpath) {
    await app.use('main');
    return waitFor(() => app.driver.findElement(By.xpath(xpath)).then((e) => e, () => null), { what });
  }
  async function press(label) {
    const l = JSON.stringify(label);
    await (await find(`//button[normalize-space()=${l} or @aria-label=${l} or @title=${l}]`, `the button "${label}"`)).click();
  }
  /** Opens the menu behind `opener` and presses `item` in it. Under load the first press now and
   *  then leaves the menu closed (with the page watched more closely it never did, so it is a
   *  matter of when the click lands while the screen settles); the opener is pressed again while
   *  the item has not shown. */
  async function pressInMenu(opener, item) {
    const xpath = `//button[normalize-space()=${JSON.stringify(item)}]`;
    for (let attempt = 1; ; attempt++) {
      await press(opener);
      const shown = await waitFor(() => app.driver.findElement(By.xpath(xpath)).then((e) => e, () => null), {
        what: `"${item}" in the menu of "${opener}" (${attempt} presses)`,
        timeout: 3000,
      }).catch((err) => {
        if (attempt >= 3) throw err;
        return null;
      });
      if (shown) return shown.click();
    }
  }
  async function go(hash) {
    await app.eval('main', (h) => (location.hash = h), hash);
    await waitForHash(app, 'main', hash);
  }

  before(async () => {
    desktop = await startDesktop();
    await startKeyring(desktop);
    pulse = await startPulse(desktop);
    server = await startStandIn();
    ({ token, user } = await standInSession(server, EMAIL, { name: 'Dee', tandc: true }));

    id = crypto.randomUUID();
    stored = wavFile(16000);
    const form = new FormData();
    form.append('audio_file', new Blob([stored], { type: 'audio/wav' }), 'recording.wav');
    form.append('file_name', 'Weekly sync');
    form.append('cloud_provider', 's3');
    form.append('transcript_data', JSON.stringify({ segments: [[0, 1, null, 'We ship on Friday.']], summary: 'N/A', action_items: null }));
    form.append('duration', '1');
    form.append('idempotency_key', crypto.randomUUID());
    form.append('existing_recording_id', id);
    assert.equal((await api('/database/cloud/upload', { method: 'POST', body: form })).status, 201);

    app = await launchApp(desktop, { extraEnv: { ...appEnv(server), ...pulse.env, VEVURIVIRU_STREAMING_URL: server.streamingUrl } });
    await signInWithSession(app, { token, user });
    await go(`#/recordings/${id}`);
    await waitForText('We ship on Friday.');
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    await pulse?.stop();
    await desktop?.stop();
  });

  test('rename by the title editor', async () => {
    await press('Rename');
    const field = await find('//input[@aria-label="Recording name"]');
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await field.sendKeys(Key.BACK_SPACE, 'Planning', Key.ENTER);
    await waitFor(async () => !(await app.eval('main', () => !!document.querySelector('input[aria-label="Recording name"]'))), { what: 'the editor closed' });
    await waitForText('Planning');
    assert.deepEqual(logged('PUT', `/api/database/recording/${id}/rename`).map((e) => e.body), [{ file_name: 'Planning' }]);
  });

  test('a placeholder summary is regenerated: one update carrying both fields', async () => {
    await press('Regenerate Summary');
    await waitForText('Generated by the local stand-in server');
    const updates = logged('POST', '/api/database/update/transcript-content');
    assert.equal(updates.length, 1);
    assert.equal(typeof updates[0].body.summary, 'string');
    assert.equal(updates[0].body.action_items.length, 1);
  });

  test('refine: queued, diarizing, complete with the banner in order and one ack', async () => {
    // Each poll answers late: a fast answer can replace a stage before the page paints it.
    await admin('/jobs', { statuses: ['queued', 'diarizing', 'complete'], pollDelayMs: 400 });
    await app.eval('main', () => {
      window.__bannerSeen = [];
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid="refine-stage"]')?.textContent;
        if (t && window.__bannerSeen.at(-1) !== t) window.__bannerSeen.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await press('Refine Transcript');
    await waitForText('Transcript Refined Successfully', 30000);
    const seen = await app.eval('main', () => window.__bannerSeen);
    assert.deepEqual(seen, ['Uploading audio file...', 'Waiting for the server...', 'Analyzing voices & speakers...', 'Saving refined transcript...', 'Done!']);
    const acks = (await (await fetch(`${server.url}/__admin/jobs`)).json()).acks;
    assert.equal(acks.length, 1);
    await press('OK');
    await waitForText('Refined Transcript');
  });

  test('?section=ask-dravi indexes once and shows an answer inert', async () => {
    await admin('/chat', {
      answer: ['| a | b |', '| - | - |', '| 1 | 2 |', '', '[bad](javascript:alert(1)) [good](https://example.org/x)', '', '<img src="x" onerror="alert(1)">', '', `![chart](${server.url}/stand-in/image.png)`].join('\n'),
    });
    await go(`#/recordings/${id}?section=ask-dravi`);
    await find('//section[@id="section-ask-dravi"]');
    await waitFor(async () => logged('POST', '/api/agent/create-vector-db').length === 1, { what: 'one index request' });
    const input = await find('//input[@aria-label="Question"]');
    await input.sendKeys('What was decided?', Key.ENTER);
    await find('//section[@id="section-ask-dravi"]//table');
    const inside = await app.eval('main', () => {
      const s = document.getElementById('section-ask-dravi');
      return { imgs: s.querySelectorAll('img').length, hrefs: [...s.querySelectorAll('a')].map((a) => a.getAttribute('href')) };
    });
    assert.equal(inside.imgs, 0);
    assert.ok(!inside.hrefs.some((h) => /^javascript:/i.test(h ?? '')));
    assert.ok(inside.hrefs.includes('https://example.org/x'));
    assert.equal(server.log.filter((e) => e.path === '/stand-in/image.png').length, 0);
    assert.equal(logged('POST', '/api/agent/create-vector-db').length, 1);
  });

  test('kept here: swapped speakers relabel transcript.json without a server call; deleting the audio removes the WAV only', async () => {
    const lid = 'local-d1';
    const folder = path.join(desktop.home, 'Downloads', 'VevurIviru', String(user.id), lid);
    fs.mkdirSync(folder, { recursive: true });
    const audio = path.join(folder, 'recording.wav');
    const transcript = path.join(folder, 'transcript.json');
    fs.writeFileSync(audio, wavFile(16000));
    const segments = [
      { start: 0, end: 1, speaker: 'A', text: 'First words' },
      { start: 1, end: 2, speaker: 'B', text: 'Second words' },
    ];
    fs.writeFileSync(transcript, JSON.stringify({ segments, summary: 'Kept', action_items: ['Keep'] }));
    addRecording(server.ctx, EMAIL, { place: 'local', row: { id: lid, file_name: 'Kept here', file_url: audio, transcript_location: transcript, source_platform: 'linux' } });
    await go(`#/recordings/${lid}`);
    await waitForText('Refined Transcript');
    await find('//section[@data-testid="audio-player"]');

    await pressInMenu('More', 'Edit Speakers');
    for (const [from, to] of [['A', 'B'], ['B', 'A']]) {
      // The dialog opens on the next render: wait for its fields rather than look once.
      const field = await find(`//input[@aria-label="Name for ${from}"]`);
      await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
      await field.sendKeys(Key.BACK_SPACE, to);
    }
    await press('Save');
    await waitFor(() => JSON.parse(fs.readFileSync(transcript, 'utf8')).segments[0].speaker === 'B', { what: 'the labels swapped in the file' });
    assert.deepEqual(JSON.parse(fs.readFileSync(transcript, 'utf8')).segments.map((x) => x.speaker), ['B', 'A']);
    assert.equal(logged('POST', '/api/database/update/transcript-speaker').length, 0);

    await press('Delete audio file');
    await press('Delete Audio');
    await waitForText('The audio recording has been permanently deleted.');
    await waitFor(() => !fs.existsSync(audio), { what: 'the WAV removed' });
    assert.ok(fs.existsSync(transcript));
    const shown = await pageText();
    assert.ok(!shown.includes('Audio Playback'));
    assert.ok(!shown.includes('Move to Cloud'));
    assert.ok(!shown.includes('Refine Transcript'));
    assert.equal(logged('DELETE', `/api/database/recording/${lid}/audio`).length, 1);
  });

  test('sharing from a history row: a restricted link for the typed address and the own one; the saved audio is the stored one', async () => {
    await go('#/history');
    const row = `//li[@data-testid="recording-row" and @data-id=${JSON.stringify(id)}]`;
    await (await find(`${row}//button[@aria-label="Share"]`)).click();
    await find('//div[@role="dialog" and @aria-label="Share Recording"]');
    await (await find('//input[@role="switch"]')).click();
    await (await find('//input[@aria-label="Email address"]')).sendKeys('bob@example.com', Key.ENTER);
    await press('Create Share Link');
    await find('//input[@aria-label="Share link"]');
    const made = logged('POST', '/api/sharing/generate');
    assert.equal(made.length, 1);
    assert.deepEqual(made[0].body, { recording_id: id, expires_in_hours: 24, allowed_emails: ['bob@example.com', EMAIL] });

    const target = path.join(desktop.root, 'shared', 'audio.wav');
    fs.mkdirSync(path.dirname(target), { recursive: true });
    await app.eval('main', (p) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer: p }), target);
    await press('Share Audio File Directly');
    await waitFor(() => fs.existsSync(target) && fs.statSync(target).size === stored.length, { what: 'the audio saved' });
    const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
    assert.equal(sha(fs.readFileSync(target)), sha(stored));
    const req = (await app.eval('main', () => window.__TEST_SHELL__.invoke('plugin:test|dialog_requests'))).at(-1);
    assert.equal(req.options.defaultPath, 'Planning.wav');
  });
});
