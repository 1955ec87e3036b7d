// The recording screen, the save and discard dialogs, the floating widget and the per-recording
// limit, clicked through in both real windows under a window manager: a microphone tone from a
// private PulseAudio server, the stand-in server, a notification daemon and a desktop browser that
// note what they get. The page's store is only read, never driven.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { seedUser } from '../../devserver/routes/account.mjs';
import { setUserStorage } from '../../devserver/routes/storage.mjs';
import { APP, installLinkHandler, pageOf, sleep, startFake, waitFor, xWindows } from './harness.mjs';
import { keyringToken, signInOnLoginScreen, useWorld } from './session.mjs';

const EMAIL = 'screen@example.com';
/** How often the save dialog reads the link of a drive being linked. */
const LINK_RECHECK_MS = 3000;

/** The state the main window's recorder shows, read only. */
const state = () => {
  const s = window.__TEST_RECORDER__.store.getState();
  return {
    status: s.status,
    duration: s.durationSeconds,
    levels: s.audioLevels.length,
    error: s.error,
    photos: s.sessionAttachments.length,
    photoTimes: s.sessionAttachments.map((a) => a.timestampSec),
  };
};

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

describe('recording screen, dialogs and floating widget', () => {
  let notifications;
  let exitFile;
  let opened;
  const world = useWorld({
    windowManager: true,
    pulse: { micHz: 440, speakerHz: null },
    launch: false,
    async prepare({ desktop, server }) {
      notifications = await startFake(desktop, 'notifications');
      // The desktop's browser: notes each address it is started with.
      opened = installLinkHandler(desktop);
      seedUser(server.ctx, EMAIL, { name: 'Screen', tandc: true });
    },
  });
  let desktop;
  let server;
  let app;
  let page;
  let floater;

  const main = () => app.eval('main', state);
  const waitForStatus = (status, timeout = 20000) =>
    waitFor(async () => (await main()).status === status, { what: `the status "${status}"`, timeout });
  const elapsed = () => app.eval('main', () => document.querySelector('[data-testid="elapsed"]')?.textContent ?? null);
  const floaterTime = () => app.eval('floater', () => document.querySelector('[data-testid="floater-time"]')?.textContent ?? null);
  const floaterSize = () => app.eval('floater', () => [innerWidth, innerHeight]);
  const floaterVisible = () => app.eval('main', () => window.__TEST_SHELL__.AppWindow.getByLabel('floater').then((w) => w.isVisible()));
  const mainWindow = () => app.eval('main', async () => {
    const w = window.__TEST_SHELL__.getCurrentWindow();
    return { visible: await w.isVisible(), minimized: await w.isMinimized() };
  });
  const xMain = () => xWindows(desktop).find((w) => w.title === 'VevurIviru' && w.width >= 600);
  const uploads = () => server.log.filter((e) => e.method === 'POST' && e.path === '/api/database/upload');
  /** The file the next native file dialog answers with. */
  const answerDialog = (p) => app.eval('main', (a) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer: a }), p);
  const dialogRequests = () => app.eval('main', () => window.__TEST_SHELL__.invoke('plugin:test|dialog_requests'));
  /** From now on, notes each focus change of the main window as its page hears of them. */
  const watchFocus = () =>
    app.eval('main', async () => {
      window.__focusOff?.();
      window.__focusSeen = [];
      window.__focusOff = await window.__TEST_SHELL__.getCurrentWindow().onFocusChanged((f) => window.__focusSeen.push(f));
    });
  const focusSeen = () => app.eval('main', () => window.__focusSeen);
  /** Whether the save dialog's storage choice `label` is the selected one. */
  const chosen = (label) =>
    app.eval('main', (l) => [...document.querySelectorAll('[role="dialog"] button[aria-pressed="true"]')].some((b) => b.textContent === l), label);

  /** From Home, by the bottom navigation's record button, until the recorder runs. */
  async function startFromHome() {
    await page.waitForHash('#/');
    await page.press('Start Recording');
    await page.waitForHash('#/recording');
    await waitForStatus('recording');
  }
  /** Discards whatever runs, from the screen or from its save dialog, and waits for Home. */
  async function discardFromScreen() {
    // In review the dialog's own Discard is the later one on the page (the screen's is beneath it).
    await page.press('Discard', { last: (await main()).status === 'reviewing' });
    await page.waitForText('Discard recording?');
    await page.press('Discard', { last: true });
    await waitForStatus('idle');
    await page.waitForHash('#/');
    // The hash says "#/" before the router has drawn Home (it draws a route change when the page
    // has time for it): a hash change right after, as the limit test makes, could reach it with
    // this one as one change, and the recording screen would stay mounted instead of opening anew.
    await page.find('[data-testid="home-column"]');
  }

  before(async () => {
    ({ desktop, server } = world);
    // The executable behind a script that notes its exit code, for the quit test.
    exitFile = path.join(desktop.root, 'exit-code');
    const wrapper = path.join(desktop.root, 'app.sh');
    fs.writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@"\necho $? > '${exitFile}'\n`, { mode: 0o755 });
    app = await world.launch({ binary: wrapper });
    page = world.page;
    floater = pageOf(app, 'floater');
    // Signed in through the screens.
    await signInOnLoginScreen(app, EMAIL);
  });

  test('record from the bottom navigation: time runs, bars move, Pause freezes; Stop opens the dialog; Discard confirms', async () => {
    await startFromHome();
    const seconds = (text) => (/^\d\d:\d\d$/.test(text ?? '') ? Number(text.slice(0, 2)) * 60 + Number(text.slice(3)) : -1);
    await waitFor(async () => seconds(await elapsed()) >= 2, { what: 'two seconds on the screen' });
    const moving = await app.eval('main', () =>
      [...document.querySelectorAll('[data-testid="waveform"] [data-level]')].filter((b) => Number(b.dataset.level) > 0).length,
    );
    assert.ok(moving >= 5, `${moving} bars show a level`);

    // Every time the screen shows, and when the pause and the resume took effect, in the page's clock.
    await app.eval('main', () => {
      const el = document.querySelector('[data-testid="elapsed"]');
      const seen = (window.__elapsedSeen = { texts: [], paused: null, resumed: null });
      const observer = new MutationObserver(() => seen.texts.push({ text: el.textContent, at: performance.now() }));
      observer.observe(el, { subtree: true, childList: true, characterData: true });
      const unsubscribe = window.__TEST_RECORDER__.store.subscribe((s, previous) => {
        if (s.status === 'paused' && previous.status !== 'paused') seen.paused = performance.now();
        if (s.status === 'recording' && seen.paused !== null) seen.resumed ??= performance.now();
      });
      seen.end = () => (observer.disconnect(), unsubscribe());
    });
    await page.press('Pause');
    await waitForStatus('paused');
    const frozen = await elapsed();
    assert.match(await page.text(), /Paused/);
    // Paused for two seconds, time the screen would show if its clock ran on.
    await sleep(2000);
    await page.press('Resume');
    await waitForStatus('recording');
    const shown = await app.eval('main', () => (window.__elapsedSeen.end(), window.__elapsedSeen));
    const whilePaused = shown.texts.filter((x) => x.at > shown.paused && x.at < shown.resumed).map((x) => x.text);
    assert.ok(shown.resumed - shown.paused >= 2000, `paused for ${shown.resumed - shown.paused} ms`);
    assert.deepEqual([...new Set([frozen, ...whilePaused])], [frozen], 'the time shown while paused');
    await sleep(1200);
    await page.press('Stop');
    await waitForStatus('reviewing');
    await page.waitForText('Save Recording');
    const { duration } = await main();
    // The preview plays the recorded length.
    const previewLength = await waitFor(
      () => app.eval('main', () => document.querySelector('[data-testid="preview-duration"]')?.textContent ?? '0:00').then((t) => (t !== '0:00' ? t : null)),
      { what: 'the preview length' },
    );
    const [m, s] = previewLength.split(':').map(Number);
    assert.ok(Math.abs(m * 60 + s - duration) <= 1, `preview ${previewLength} for ${duration} s`);
    // The audio is loaded only once played; it is the recorded length too.
    // (NaN does not survive the driver's JSON: an unknown length comes back as null.)
    const mediaLength = () =>
      app.eval('main', () => {
        const d = document.querySelector('[data-testid="preview"] audio')?.duration ?? NaN;
        return Number.isFinite(d) && d > 0 ? d : null;
      });
    assert.equal(await mediaLength(), null, 'the preview loaded its audio before it was played');
    await page.press('Play');
    const loaded = await waitFor(mediaLength, { what: 'the preview audio loaded' });
    assert.ok(Math.abs(loaded - duration) <= 1, `preview audio of ${loaded} s for ${duration} s`);
    // And it plays: the engine refuses audio started away from the click (its file is read first).
    await waitFor(() => app.eval('main', () => document.querySelector('[data-testid="preview"] audio').currentTime > 0.2), {
      what: 'the preview playing',
    });

    server.log.length = 0;
    await discardFromScreen();
    const report = await waitFor(() => server.log.find((e) => e.path === '/api/database/recording-time/discarded'), { what: 'the discarded time' });
    assert.deepEqual(report.body, { duration_seconds: duration });
  });

  test('Save with a trimmed name, a typed and a suggested tag, on this device', async () => {
    await startFromHome();
    await sleep(1500);
    await page.press('Stop');
    await page.waitForText('Save Recording');
    await page.type('input[placeholder="e.g., Weekly Team Standup"]', ' Weekly sync ', { clear: true });
    await page.type('input[placeholder="Add custom tag..."]', `team${Key.ENTER}`);
    await page.press('+ Client');
    await page.press('Local');
    await page.press('Save Recording', { last: true });
    await page.waitForHash('#/');
    const sent = await waitFor(() => uploads().at(-1), { what: 'the registration' });
    assert.equal(sent.body.file_name, 'Weekly sync');
    assert.equal(sent.body.file_tags, 'team;Client');
  });

  // The screen's round Discard sits behind the save dialog: a key press there would throw away the
  // recording the dialog is about to save.
  test('the keyboard stays in the save dialog: Tab never reaches the screen behind it; its confirmation gives the focus back', async () => {
    await startFromHome();
    await page.press('Stop');
    await page.waitForText('Save Recording');
    const focused = () =>
      app.eval('main', () => {
        const el = document.activeElement;
        const where = el?.closest('[role="dialog"]')?.getAttribute('aria-label') ?? 'the page behind';
        return `${where}: ${el?.getAttribute('title') ?? el?.getAttribute('placeholder') ?? el?.textContent?.trim() ?? el?.tagName}`;
      });
    await waitFor(async () => (await focused()) === 'Save Recording: e.g., Weekly Team Standup', { what: 'the focus on the name field' });
    await app.use('main');
    const keys = (...k) => app.driver.actions().sendKeys(...k).perform();
    const backTab = () => app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    // Forwards past every control of the dialog and round again, then backwards.
    const seen = [];
    for (let i = 0; i < 40; i++) {
      await (i < 30 ? keys(Key.TAB) : backTab());
      seen.push(await focused());
    }
    assert.deepEqual(seen.filter((f) => !f.startsWith('Save Recording: ')), [], 'focus outside the dialog');
    assert.ok(seen.includes('Save Recording: Discard'), `the dialog's own controls are reached: ${seen.join(' | ')}`);

    // Its own Discard, by the keyboard: the confirmation takes the focus, and Cancel gives it back.
    for (let i = 0; i < 30 && (await focused()) !== 'Save Recording: Discard'; i++) await keys(Key.TAB);
    await keys(Key.ENTER);
    await waitFor(async () => (await focused()) === 'Discard recording?: Cancel', { what: 'the focus on the confirmation' });
    await keys(Key.ENTER);
    await waitFor(async () => (await focused()) === 'Save Recording: Discard', { what: 'the focus back on Discard' });
    assert.equal((await main()).status, 'reviewing');
    await discardFromScreen();
  });

  test('the floater: shown on minimise, mirrors and controls the recording, Discard needs two presses', async () => {
    await startFromHome();
    assert.equal(desktop.run('xdotool', ['windowminimize', xMain().id]).status, 0);
    await waitFor(floaterVisible, { what: 'the floater shown' });
    await waitFor(async () => (await floaterSize()).join('x') === '240x80', { what: 'the active size' });
    await waitFor(async () => /^0:(0[2-9]|[1-5]\d)$/.test((await floaterTime()) ?? ''), { what: 'the time mirrored' });

    await floater.press('Pause');
    await waitForStatus('paused');
    await floater.waitForText('Resume');
    await floater.press('Resume');
    await waitForStatus('recording');

    // One press arms the button for 3 s; unconfirmed, it disarms and the recording goes on.
    const armed = Date.now();
    await floater.press('Discard');
    await floater.waitForText('Confirm?');
    await floater.waitForText('Discard');
    assert.ok(Date.now() - armed >= 2900, `disarmed ${Date.now() - armed} ms after the press`);
    assert.equal((await main()).status, 'recording');
    await floater.press('Discard');
    await floater.press('Confirm?');
    await waitForStatus('idle');
    await waitFor(async () => (await floaterSize()).join('x') === '190x48', { what: 'the idle size' });
    await page.waitForHash('#/');

    // Start from the floater: the main window comes forward (the microphone needs a page on
    // screen) and its screen follows; minimised again, the floater's Stop saves without a dialog.
    await floater.press('Start Recording');
    await waitForStatus('recording');
    await page.waitForHash('#/recording');
    assert.equal((await mainWindow()).minimized, false);
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(floaterVisible, { what: 'the floater shown again' });
    await sleep(1000);
    server.log.length = 0;
    await floater.press('Stop');
    await waitForStatus('idle');
    assert.doesNotMatch(await page.text(), /Save Recording/);
    const sent = await waitFor(() => uploads().at(-1), { what: 'the registration' });
    assert.match(sent.body.file_name, /^Meeting - /);
    await page.waitForHash('#/');

    // Maximize brings main back and hides the floater.
    await floater.press('Maximize');
    await waitFor(async () => {
      const w = await mainWindow();
      return w.visible && !w.minimized && !(await floaterVisible());
    }, { what: 'main restored, floater hidden' });
  });

  test('the shrink button hides main behind the floater', async () => {
    await startFromHome();
    await page.press('Hide the app and show only a small floating control bar — handy mid-meeting or on a screen share');
    await waitFor(async () => (await floaterVisible()) && !(await mainWindow()).visible, { what: 'main hidden, floater shown' });
    await floater.press('Maximize');
    await waitFor(async () => (await mainWindow()).visible, { what: 'main back' });
    await discardFromScreen();
  });

  test('photos: 2 MiB taken, one byte more refused, the 11th refused before any dialog', async () => {
    const dir = path.join(desktop.home, 'Pictures');
    fs.mkdirSync(dir, { recursive: true });
    const exact = path.join(dir, 'exact.PNG');
    const over = path.join(dir, 'over.jpg');
    fs.writeFileSync(exact, Buffer.alloc(2_097_152, 1));
    fs.writeFileSync(over, Buffer.alloc(2_097_153, 1));

    await startFromHome();
    await answerDialog(exact);
    await page.press('Capture Photo');
    await waitFor(async () => (await main()).photos === 1, { what: 'the photo' });
    await page.waitForText('Captured this session · 1');

    await answerDialog(over);
    await page.press('Capture Photo');
    await page.waitForText('Photo exceeds the 2 MB limit. Please try again.');
    await page.press('OK');
    for (let i = 2; i <= 10; i++) {
      await answerDialog(exact);
      await page.press('Capture Photo');
      await waitFor(async () => (await main()).photos === i, { what: `photo ${i}` });
    }
    const asked = (await dialogRequests()).length;
    await page.press('Capture Photo');
    await page.waitForText('Attachment Limit');
    assert.equal((await dialogRequests()).length, asked, 'no dialog was asked for');
    await page.press('OK');
    await discardFromScreen();
  });

  test('pictures added while recording and in the save dialog reach the recording saved to a linked drive', async () => {
    const dir = path.join(desktop.home, 'Pictures');
    fs.mkdirSync(dir, { recursive: true });
    // Two pictures of their own bytes (a PNG and a JPEG signature, then noise).
    const pictures = [
      { file: path.join(dir, 'whiteboard.png'), type: 'image/png', head: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] },
      { file: path.join(dir, 'receipt.jpg'), type: 'image/jpeg', head: [0xff, 0xd8, 0xff, 0xe0] },
    ].map((p) => ({ ...p, name: path.basename(p.file), bytes: Buffer.concat([Buffer.from(p.head), crypto.randomBytes(40_000)]) }));
    for (const p of pictures) fs.writeFileSync(p.file, p.bytes);
    setUserStorage(server.ctx, EMAIL, { drives: { onedrive: true } });

    await startFromHome();
    await waitFor(async () => (await main()).duration >= 1, { what: 'a second recorded' });
    await answerDialog(pictures[0].file);
    await page.press('Capture Photo');
    await waitFor(async () => (await main()).photos === 1, { what: 'the photo taken while recording' });
    await page.press('Stop');
    await page.waitForText('Save Recording');
    await answerDialog(pictures[1].file);
    await page.press('Add attachment');
    await waitFor(async () => (await main()).photos === 2, { what: 'the picture added in the dialog' });
    const { photoTimes } = await main();
    await page.type('input[placeholder="e.g., Weekly Team Standup"]', 'Whiteboard review', { clear: true });
    // The drive's choice is drawn solid once the dialog has read that it is linked.
    const oneDrive = '//div[@role="dialog"]//button[@aria-pressed and normalize-space()="OneDrive"]';
    await waitFor(() => app.eval('main', () => [...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent === 'OneDrive' && !b.className.includes('border-dashed'))), {
      what: 'OneDrive shown as linked',
    });
    await page.click(oneDrive, { name: 'OneDrive' });
    await waitFor(() => app.eval('main', () => [...document.querySelectorAll('button[aria-pressed="true"]')].some((b) => b.textContent === 'OneDrive')), {
      what: 'OneDrive chosen',
    });
    await page.press('Save Recording', { last: true });
    await page.waitForHash('#/');

    // The saved recording, as the user's list on the server holds it.
    const token = keyringToken(desktop);
    assert.ok(token, 'the session is in the keyring');
    const api = async (p) => (await (await fetch(`${server.url}/api${p}`, { headers: { Authorization: `Bearer ${token}` } })).json()).data;
    const saved = await waitFor(async () => (await api('/database/recordings?limit=100')).items.find((r) => r.file_name === 'Whiteboard review'), {
      what: 'the recording on the server',
      timeout: 30_000,
    });
    assert.equal(saved.target_cloud_provider, 'onedrive');
    // The pictures go up after the recording; the recording's folder on this device goes once the
    // last of them is sent.
    const userId = await app.eval('main', () => String(window.__TEST_FRAME__.session().user.id));
    const folder = path.join(desktop.home, 'Downloads', 'VevurIviru', userId, saved.id);
    await waitFor(() => !fs.existsSync(folder), { what: 'the local folder removed after the pictures went up', timeout: 30_000 });
    const attached = (await api(`/database/recording/${encodeURIComponent(saved.id)}/attachments`)).attachments;
    assert.deepEqual(
      attached.map((a) => [a.file_name, a.content_type, a.timestamp_sec]),
      pictures.map((p, i) => [p.name, p.type, photoTimes[i]]),
    );
    for (const [i, a] of attached.entries()) {
      const got = Buffer.from(await (await fetch(a.url)).arrayBuffer());
      assert.equal(sha256(got), sha256(pictures[i].bytes), `the bytes of ${a.file_name}`);
    }
  });

  test('the dialog links OneDrive while the window keeps its focus: a read on the timer finds the link and selects it', async () => {
    const url = 'https://accounts.example.test/consent?state=s2';
    setUserStorage(server.ctx, EMAIL, { drives: { onedrive: false }, authorizationUrl: url });
    const opening = server.log.length;
    await startFromHome();
    await page.press('Stop');
    await page.waitForText('Save Recording');
    await waitFor(() => server.log.slice(opening).some((e) => e.path === '/api/auth/onedrive/status'), { what: 'the link statuses' });
    await watchFocus();
    await page.press('OneDrive');
    await page.waitForText('OneDrive is not connected.');
    await page.press('Connect Now');
    await waitFor(() => opened().includes(url), { what: 'the browser opened' });
    await page.waitForText('Connecting…');
    // The user links the drive in the browser; nothing moves the focus.
    setUserStorage(server.ctx, EMAIL, { drives: { onedrive: true } });
    const linked = server.log.length;
    await waitFor(() => chosen('OneDrive'), { what: 'OneDrive selected', timeout: LINK_RECHECK_MS + 5000 });
    assert.ok(!(await page.text()).includes('Connecting…'), 'the tile is no longer connecting');
    assert.deepEqual(await focusSeen(), [], 'the focus did not change');
    assert.ok(server.log.slice(linked).some((e) => e.path === '/api/auth/onedrive/status' && e.status === 200), 'a read after the link was made');
    await discardFromScreen();
  });

  test('the dialog links Google Drive: the browser gets the address; with the timer\'s reads held, focus back selects Drive; an http address is not opened', async () => {
    await startFromHome();
    await page.press('Stop');
    await page.waitForText('Save Recording');
    await waitFor(() => server.log.some((e) => e.path === '/api/auth/google/status'), { what: 'the link statuses' });

    setUserStorage(server.ctx, EMAIL, { authorizationUrl: 'http://accounts.example.test/consent' });
    const openedBefore = opened().length;
    await page.press('Drive');
    await page.waitForText('Google Drive is not connected.');
    await page.press('Connect Now');
    await page.waitForText('Could not initiate connection to Google Drive. Please try again later.');
    await page.press('OK');
    assert.deepEqual(opened().slice(openedBefore), []);

    setUserStorage(server.ctx, EMAIL, { authorizationUrl: 'https://accounts.example.test/consent?state=s1' });
    await watchFocus();
    await page.press('Drive');
    await page.press('Connect Now');
    await waitFor(() => opened().includes('https://accounts.example.test/consent?state=s1'), { what: 'the browser opened' });
    await page.waitForText('Connecting…');
    // The timer's next read waits for the one before it to settle, so holding the first one
    // unanswered stops them all: only a read on the focus's return can find the link.
    const from = server.log.length;
    server.fault({ method: 'GET', path: '/api/auth/google/status', kind: 'hang', times: 1 });
    const held = await waitFor(() => server.log.slice(from).find((e) => e.path === '/api/auth/google/status'), { what: 'the timer\'s read, held' });
    assert.deepEqual(await focusSeen(), [], 'the held read came from the timer: the focus has not changed since the link began');
    // The user links the drive in the browser and comes back to the window.
    setUserStorage(server.ctx, EMAIL, { drives: { google: true } });
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(async () => (await mainWindow()).minimized, { what: 'main minimised' });
    await app.eval('main', async () => {
      const w = window.__TEST_SHELL__.getCurrentWindow();
      await w.unminimize();
      await w.setFocus();
    });
    await waitFor(() => chosen('Drive'), { what: 'Drive selected' });
    assert.equal(held.status, null, 'the timer\'s read is still unanswered');
    assert.equal((await focusSeen()).at(-1), true);
    await discardFromScreen();
  });

  test('a 1-minute limit: the warning at 30 s, the automatic stop and save at 60 s with main minimised', { timeout: 150_000 }, async () => {
    const admin = await fetch(`${server.url}/__admin/user-limits`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: EMAIL, max_recording_minutes: 1 }),
    });
    assert.equal(admin.status, 200);
    // The recording screen reads the user record afresh; the next start latches its limit.
    await app.eval('main', () => (location.hash = '/recording'));
    await waitFor(() => app.eval('main', () => window.__TEST_FRAME__.session().user?.max_recording_minutes === 1), {
      what: 'the new limit read',
    });
    await app.eval('main', () => (location.hash = '/'));
    const seen = notifications.events.length;
    await startFromHome();
    await page.waitForText('Recording Limit', { timeout: 45_000 });
    assert.match(await page.text(), /Stopping in 1 minute — 1 minute per recording\./);
    const warned = await waitFor(
      () => notifications.events.slice(seen).find((e) => e.notify?.summary === 'Recording limit approaching'),
      { what: 'the warning notification' },
    );
    assert.equal(warned.notify.body, 'Stopping in 1 minute — 1 minute per recording.');
    await page.press('OK');

    server.log.length = 0;
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(async () => (await mainWindow()).minimized, { what: 'main minimised' });
    const saved = await waitFor(
      () => notifications.events.slice(seen).find((e) => e.notify?.summary === 'Recording saved' && /per recording reached/.test(e.notify.body)),
      { what: 'the saved notification', timeout: 45_000 },
    );
    assert.equal(saved.notify.body, '1 minute per recording reached. Your recording was saved.');
    await app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().unminimize());
    await page.waitForText('Recording Saved');
    const sent = await waitFor(() => uploads().at(-1), { what: 'the registration' });
    assert.match(sent.body.file_name, /^Meeting - /);
    assert.ok(sent.body.duration <= 60 && sent.body.duration >= 55, `duration ${sent.body.duration}`);
    await page.press('Contact Us');
    await waitFor(
      () => app.eval('main', () => location.hash).then((h) => h.startsWith('#/contact-us?feedbackType=inquiry&message=')),
      { what: 'the contact form' },
    );
    await fetch(`${server.url}/__admin/user-limits`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: EMAIL, max_recording_minutes: 240 }),
    });
    await app.eval('main', () => (location.hash = '/'));
  });

  // Last: it ends the app.
  test('the floater\'s × while recording, with the server hanging: main shown, exit code 0 after the 30 s save deadline, the recording on disk', async () => {
    await startFromHome();
    await sleep(2000);
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(floaterVisible, { what: 'the floater shown' });
    server.fault({ path: /^\/api\//, kind: 'hang' });
    const started = Date.now();
    await floater.press('Quit VevurIviru');
    await waitFor(async () => {
      const w = await mainWindow().catch(() => null);
      return w && w.visible && !w.minimized;
    }, { what: 'main shown' });
    // The save may hold the quit for 30 s, then the app exits. A quit held by the hanging server's
    // own time-out (60 s) or for ever would not exit in 40 s; the rest is room for a loaded machine.
    await waitFor(() => fs.existsSync(exitFile), { what: 'the exit', timeout: 40_000, interval: 250 });
    const took = Date.now() - started;
    assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
    assert.ok(took < 40_000, `exited after ${took} ms`);
    // Nothing lost: the queue entry, the audio and the transcript are on disk.
    const settings = path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop/quorbel-desktop.json');
    const queue = JSON.parse(fs.readFileSync(settings, 'utf8')).pendingRecordingSync ?? [];
    const entry = queue.find((e) => e.title?.startsWith('Meeting - '));
    assert.ok(entry, `a queue entry on disk: ${JSON.stringify(queue)}`);
    assert.ok(fs.statSync(entry.audioPath).size > 44 + 32_000, 'the audio');
    assert.ok(fs.existsSync(entry.transcriptPath), 'the transcript');
  });
});
