// The recording screen, the save and discard dialogs, the floating widget and the per-recording
// limit, clicked through in both real windows under a window manager: a microphone tone from a
// private PulseAudio server, the stand-in server, a notification daemon and a desktop browser that
// note what they get. The page's store is only read, never driven.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { seedUser } from '../../devserver/routes/account.mjs';
import { setUserStorage } from '../../devserver/routes/storage.mjs';
import { APP, clickButton, installLinkHandler, launchApp, sleep, startDesktop, startFake, waitFor, xWindows } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { appEnv, OTP, startKeyring, startStandIn, waitForHash } from './session.mjs';

const EMAIL = 'screen@example.com';

/** The state the main window's recorder shows, read only. */
const state = () => {
  const s = window.__TEST_RECORDER__.store.getState();
  return { status: s.status, duration: s.durationSeconds, levels: s.audioLevels.length, error: s.error, photos: s.sessionAttachments.length };
};

describe('recording screen, dialogs and floating widget', () => {
  let desktop;
  let server;
  let app;
  let notifications;
  let exitFile;

  let opened;
  const main = () => app.eval('main', state);
  const waitForStatus = (status, timeout = 20000) =>
    waitFor(async () => (await main()).status === status, { what: `the status "${status}"`, timeout });
  const text = (label) => app.eval(label, () => document.body.innerText);
  const waitForText = (label, t, timeout = 15000) =>
    waitFor(async () => (await text(label)).includes(t), { what: `"${t}" in ${label}`, timeout });

  const press = (win, label, options) => clickButton(app, win, label, options);
  async function typeInto(css, value, { clear = false } = {}) {
    await app.use('main');
    const el = await waitFor(() => app.driver.findElement(By.css(css)).catch(() => null), { what: css });
    if (clear) await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await el.sendKeys(value);
  }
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

  /** From Home, by the bottom navigation's record button, until the recorder runs. */
  async function startFromHome() {
    await waitForHash(app, 'main', '#/');
    await press('main', 'Start Recording');
    await waitForHash(app, 'main', '#/recording');
    await waitForStatus('recording');
  }
  /** Discards whatever runs, from the screen or from its save dialog, and waits for Home. */
  async function discardFromScreen() {
    // In review the dialog's own Discard is the later one on the page (the screen's is beneath it).
    await press('main', 'Discard', { last: (await main()).status === 'reviewing' });
    await waitForText('main', 'Discard recording?');
    await press('main', 'Discard', { last: true });
    await waitForStatus('idle');
    await waitForHash(app, 'main', '#/');
  }

  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    await startKeyring(desktop);
    notifications = await startFake(desktop, 'notifications');
    const pulse = await startPulse(desktop, { micHz: 440, speakerHz: null });
    server = await startStandIn();
    // The desktop's browser: notes each address it is started with.
    opened = installLinkHandler(desktop);
    // The executable behind a script that notes its exit code, for the quit test.
    exitFile = path.join(desktop.root, 'exit-code');
    const wrapper = path.join(desktop.root, 'app.sh');
    fs.writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@"\necho $? > '${exitFile}'\n`, { mode: 0o755 });
    app = await launchApp(desktop, {
      binary: wrapper,
      extraEnv: { ...appEnv(server), ...pulse.env, VEVURIVIRU_STREAMING_URL: server.streamingUrl },
    });

    // Signed in through the screens.
    seedUser(server.ctx, EMAIL, { name: 'Screen', tandc: true });
    await waitForHash(app, 'main', '#/login');
    await typeInto('input[placeholder="Enter your email"]', EMAIL);
    await press('main', 'Sign In');
    await waitForText('main', 'Verify Your Email');
    await typeInto('input[aria-label="Digit 1"]', OTP);
    await waitForHash(app, 'main', '#/');
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    await desktop?.stop();
  });

  test('record from the bottom navigation: time runs, bars move, Pause freezes; Stop opens the dialog; Discard confirms', async () => {
    await startFromHome();
    await waitFor(async () => (await elapsed()) === '00:02', { what: 'two seconds on the screen' });
    const moving = await app.eval('main', () =>
      [...document.querySelectorAll('[data-testid="waveform"] [data-level]')].filter((b) => Number(b.dataset.level) > 0).length,
    );
    assert.ok(moving >= 5, `${moving} bars show a level`);

    await press('main', 'Pause');
    await waitForStatus('paused');
    const frozen = await elapsed();
    await sleep(2000);
    assert.equal(await elapsed(), frozen);
    assert.match(await text('main'), /Paused/);
    await press('main', 'Resume');
    await waitForStatus('recording');
    await sleep(1200);
    await press('main', 'Stop');
    await waitForStatus('reviewing');
    await waitForText('main', 'Save Recording');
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
    await press('main', 'Play');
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
    await press('main', 'Stop');
    await waitForText('main', 'Save Recording');
    await typeInto('input[placeholder="e.g., Weekly Team Standup"]', ' Weekly sync ', { clear: true });
    await typeInto('input[placeholder="Add custom tag..."]', `team${Key.ENTER}`);
    await press('main', '+ Client');
    await press('main', 'Local');
    await press('main', 'Save Recording', { last: true });
    await waitForHash(app, 'main', '#/');
    const sent = await waitFor(() => uploads().at(-1), { what: 'the registration' });
    assert.equal(sent.body.file_name, 'Weekly sync');
    assert.equal(sent.body.file_tags, 'team;Client');
  });

  test('the floater: shown on minimise, mirrors and controls the recording, Discard needs two presses', async () => {
    await startFromHome();
    assert.equal(desktop.run('xdotool', ['windowminimize', xMain().id]).status, 0);
    await waitFor(floaterVisible, { what: 'the floater shown' });
    await waitFor(async () => (await floaterSize()).join('x') === '240x80', { what: 'the active size' });
    await waitFor(async () => /^0:0[2-9]$/.test((await floaterTime()) ?? ''), { what: 'the time mirrored' });

    await press('floater', 'Pause');
    await waitForStatus('paused');
    await waitForText('floater', 'Resume');
    await press('floater', 'Resume');
    await waitForStatus('recording');

    await press('floater', 'Discard');
    await waitForText('floater', 'Confirm?');
    await sleep(3500);
    await waitForText('floater', 'Discard');
    assert.equal((await main()).status, 'recording');
    await press('floater', 'Discard');
    await press('floater', 'Confirm?');
    await waitForStatus('idle');
    await waitFor(async () => (await floaterSize()).join('x') === '190x48', { what: 'the idle size' });
    await waitForHash(app, 'main', '#/');

    // Start from the floater: the main window comes forward (the microphone needs a page on
    // screen) and its screen follows; minimised again, the floater's Stop saves without a dialog.
    await press('floater', 'Start Recording');
    await waitForStatus('recording');
    await waitForHash(app, 'main', '#/recording');
    assert.equal((await mainWindow()).minimized, false);
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(floaterVisible, { what: 'the floater shown again' });
    await sleep(1000);
    server.log.length = 0;
    await press('floater', 'Stop');
    await waitForStatus('idle');
    assert.doesNotMatch(await text('main'), /Save Recording/);
    const sent = await waitFor(() => uploads().at(-1), { what: 'the registration' });
    assert.match(sent.body.file_name, /^Meeting - /);
    await waitForHash(app, 'main', '#/');

    // Maximize brings main back and hides the floater.
    await press('floater', 'Maximize');
    await waitFor(async () => {
      const w = await mainWindow();
      return w.visible && !w.minimized && !(await floaterVisible());
    }, { what: 'main restored, floater hidden' });
  });

  test('the shrink button hides main behind the floater', async () => {
    await startFromHome();
    await press('main', 'Hide the app and show only a small floating control bar — handy mid-meeting or on a screen share');
    await waitFor(async () => (await floaterVisible()) && !(await mainWindow()).visible, { what: 'main hidden, floater shown' });
    await press('floater', 'Maximize');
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
    const answer = (p) => app.eval('main', (a) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer: a }), p);
    const requests = () => app.eval('main', () => window.__TEST_SHELL__.invoke('plugin:test|dialog_requests'));

    await startFromHome();
    await answer(exact);
    await press('main', 'Capture Photo');
    await waitFor(async () => (await main()).photos === 1, { what: 'the photo' });
    await waitForText('main', 'Captured this session · 1');

    await answer(over);
    await press('main', 'Capture Photo');
    await waitForText('main', 'Photo exceeds the 2 MB limit. Please try again.');
    await press('main', 'OK');
    for (let i = 2; i <= 10; i++) {
      await answer(exact);
      await press('main', 'Capture Photo');
      await waitFor(async () => (await main()).photos === i, { what: `photo ${i}` });
    }
    const asked = (await requests()).length;
    await press('main', 'Capture Photo');
    await waitForText('main', 'Attachment Limit');
    assert.equal((await requests()).length, asked, 'no dialog was asked for');
    await press('main', 'OK');
    await discardFromScreen();
  });

  test('the dialog links Google Drive: the browser gets the address, focus back selects Drive; an http address is not opened', async () => {
    await startFromHome();
    await press('main', 'Stop');
    await waitForText('main', 'Save Recording');
    await waitFor(() => server.log.some((e) => e.path === '/api/auth/google/status'), { what: 'the link statuses' });

    setUserStorage(server.ctx, EMAIL, { authorizationUrl: 'http://accounts.example.test/consent' });
    await press('main', 'Drive');
    await waitForText('main', 'Google Drive is not connected.');
    await press('main', 'Connect Now');
    await waitForText('main', 'Could not initiate connection to Google Drive. Please try again later.');
    await press('main', 'OK');
    assert.deepEqual(opened(), []);

    setUserStorage(server.ctx, EMAIL, { authorizationUrl: 'https://accounts.example.test/consent?state=s1' });
    await press('main', 'Drive');
    await press('main', 'Connect Now');
    await waitFor(() => opened().includes('https://accounts.example.test/consent?state=s1'), { what: 'the browser opened' });
    await waitForText('main', 'Connecting…');
    // The user links the drive in the browser and comes back to the window.
    setUserStorage(server.ctx, EMAIL, { drives: { google: true } });
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(async () => (await mainWindow()).minimized, { what: 'main minimised' });
    await app.eval('main', async () => {
      const w = window.__TEST_SHELL__.getCurrentWindow();
      await w.unminimize();
      await w.setFocus();
    });
    await waitFor(
      () => app.eval('main', () => [...document.querySelectorAll('button[aria-pressed="true"]')].some((b) => b.textContent === 'Drive')),
      { what: 'Drive selected' },
    );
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
    await waitForText('main', 'Recording Limit', 45_000);
    assert.match(await text('main'), /Stopping in 1 minute — 1 minute per recording\./);
    const warned = await waitFor(
      () => notifications.events.slice(seen).find((e) => e.notify?.summary === 'Recording limit approaching'),
      { what: 'the warning notification' },
    );
    assert.equal(warned.notify.body, 'Stopping in 1 minute — 1 minute per recording.');
    await press('main', 'OK');

    server.log.length = 0;
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(async () => (await mainWindow()).minimized, { what: 'main minimised' });
    const saved = await waitFor(
      () => notifications.events.slice(seen).find((e) => e.notify?.summary === 'Recording saved' && /per recording reached/.test(e.notify.body)),
      { what: 'the saved notification', timeout: 45_000 },
    );
    assert.equal(saved.notify.body, '1 minute per recording reached. Your recording was saved.');
    await app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().unminimize());
    await waitForText('main', 'Recording Saved');
    const sent = await waitFor(() => uploads().at(-1), { what: 'the registration' });
    assert.match(sent.body.file_name, /^Meeting - /);
    assert.ok(sent.body.duration <= 60 && sent.body.duration >= 55, `duration ${sent.body.duration}`);
    await press('main', 'Contact Us');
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
  test('the floater\'s × while recording, with the server hanging: main shown, exit code 0 within 32 s, the recording on disk', async () => {
    await startFromHome();
    await sleep(2000);
    desktop.run('xdotool', ['windowminimize', xMain().id]);
    await waitFor(floaterVisible, { what: 'the floater shown' });
    server.fault({ path: /^\/api\//, kind: 'hang' });
    const started = Date.now();
    await press('floater', 'Quit VevurIviru');
    await waitFor(async () => {
      const w = await mainWindow().catch(() => null);
      return w && w.visible && !w.minimized;
    }, { what: 'main shown' });
    await waitFor(() => fs.existsSync(exitFile), { what: 'the exit', timeout: 32_000, interval: 250 });
    const took = Date.now() - started;
    assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
    assert.ok(took < 32_000, `exited after ${took} ms`);
    // Nothing lost: the queue entry, the audio and the transcript are on disk.
    const settings = path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop/quorbel-desktop.json');
    const queue = JSON.parse(fs.readFileSync(settings, 'utf8')).pendingRecordingSync ?? [];
    const entry = queue.find((e) => e.title?.startsWith('Meeting - '));
    assert.ok(entry, `a queue entry on disk: ${JSON.stringify(queue)}`);
    assert.ok(fs.statSync(entry.audioPath).size > 44 + 32_000, 'the audio');
    assert.ok(fs.existsSync(entry.transcriptPath), 'the transcript');
  });
});
