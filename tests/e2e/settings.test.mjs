// The settings screen with its storage section, the about and help screens and the contact form,
// clicked through in the real app against the stand-in server, with a desktop browser and file
// manager that note what they are handed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { setUserStorage } from '../../devserver/routes/storage.mjs';
import { installLinkHandler, startFake, waitFor } from './harness.mjs';
import { signInWithSession, standInSession, useWorld } from './session.mjs';

const EMAIL = 'settings@example.com';
const NAME = 'Settings';

describe('settings, help and contact', () => {
  let fileManager;
  let opened;
  const world = useWorld({
    async prepare({ desktop }) {
      fileManager = await startFake(desktop, 'filemanager');
      // The desktop's browser and mail program: a handler that notes each link it is started with.
      opened = installLinkHandler(desktop, ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto']);
    },
  });
  let desktop;
  let server;
  let app;
  let page;
  let token;
  let user;

  const settingsFile = () => {
    const file = path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop/quorbel-desktop.json');
    return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  };
  const press = (label, scope = '') => page.press(label, { scope });
  const typeInto = (css, text) => page.type(css, text, { clear: true });
  const subtitle = () => app.eval('main', () => document.querySelector('[data-testid="storage-subtitle"]')?.textContent ?? null);
  const waitForSubtitle = (text) => waitFor(async () => (await subtitle()) === text, { what: `the subtitle "${text}"` });
  /** "title|status" of each storage row. */
  const rows = () =>
    app.eval('main', () =>
      [...document.querySelectorAll('[data-testid="storage-row"]')].map((r) => [...r.querySelectorAll('span.text-sm, span.text-xs')].map((s) => s.textContent).join('|')),
    );
  const waitForRow = (text) => waitFor(async () => (await rows()).includes(text), { what: `the row "${text}"` });
  /** Enters the settings screen afresh (the individual view reads the statuses on entry only). */
  async function enterSettings(query = '?openStorageDropdown=true') {
    await page.go('#/about');
    await page.go(`#/settings${query}`);
  }
  const contactPosts = () => server.log.filter((e) => e.method === 'POST' && e.path === '/api/contact');

  before(async () => {
    ({ desktop, server, app, page } = world);
    ({ token, user } = await standInSession(server, EMAIL, { name: NAME, tandc: true }));
    await signInWithSession(app, { token, user });
  });

  test('Home\'s storage card ("openStorageDropdown=true") opens the storage section and centres it; "=1" does neither', async () => {
    const geometry = () =>
      app.eval('main', () => {
        const area = document.querySelector('[data-testid="main-area"]');
        const section = document.getElementById('organization-storage-section');
        const a = area.getBoundingClientRect();
        const s = section.getBoundingClientRect();
        return {
          open: !!document.querySelector('[data-testid="storage-rows"]'),
          scrollTop: area.scrollTop,
          maxScroll: area.scrollHeight - area.clientHeight,
          offCentre: s.top + s.height / 2 - (a.top + area.clientTop + area.clientHeight / 2),
        };
      });
    // The way a user gets there: Home's storage card.
    await page.go('#/');
    await page.click('[data-testid="home-storage-card"]:enabled', { name: "Home's storage card, ready" });
    await page.waitForHash('#/settings?openStorageDropdown=true');
    let last = null;
    // Settled: the smooth scroll has run and stopped.
    const settled = await waitFor(async () => {
      const g = await geometry();
      const still = last && g.scrollTop > 0 && g.scrollTop === last.scrollTop;
      last = g;
      return still && g;
    }, { what: 'the section scrolled into view', interval: 250 });
    assert.equal(settled.open, true);
    assert.ok(settled.maxScroll > 0, 'the screen is taller than the window');
    // Centred, unless the scroll is at its end.
    assert.ok(Math.abs(settled.offCentre) <= 3 || settled.scrollTop >= settled.maxScroll - 1, JSON.stringify(settled));

    await page.go('#/about');
    await page.go('#/settings?openStorageDropdown=1');
    await waitForSubtitle('Default : Local Device');
    // The screen scrolls from a timer it starts on entry (300 ms, STORAGE_SCROLL_DELAY_MS): a
    // timer of the same length started after the screen's effects fires after it, and a smooth
    // scroll moves within two frames of its start.
    await app.eval('main', async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      await frame();
      await new Promise((r) => setTimeout(r, 0));
      await new Promise((r) => setTimeout(r, 300));
      await frame();
      await frame();
    });
    const plain = await geometry();
    assert.equal(plain.open, false);
    assert.equal(plain.scrollTop, 0);
  });

  test('"Google Drive" while linked becomes the preference without the browser; unlinked OneDrive opens its page and changes nothing', async () => {
    setUserStorage(server.ctx, EMAIL, { drives: { google: true, onedrive: false } });
    await enterSettings();
    await waitForRow('Google Drive|Connected');
    await press('Google Drive');
    await waitForSubtitle('Default : Google Drive');
    assert.equal(settingsFile().storagePreference, 'drive');

    // The browser started for OneDrive afterwards is the only one: Google Drive started none.
    await press('OneDrive');
    const [url] = await waitFor(() => opened().length >= 1 && opened(), { what: 'the browser to be started' });
    assert.equal(opened().length, 1, JSON.stringify(opened()));
    assert.ok(url.startsWith(`${server.url}/stand-in/consent/onedrive?state=`), url);
    await waitForRow('OneDrive|Not Connected');
    assert.equal(await subtitle(), 'Default : Google Drive');
    assert.equal(settingsFile().storagePreference, 'drive');
  });

  test('an authorisation address that is plain http elsewhere, or javascript:, is not opened and not logged', async () => {
    const bad = ['http://consent.example.org/authorize?client=x', 'javascript:alert(document.cookie)'];
    const before = opened().length;
    for (const authorizationUrl of bad) {
      setUserStorage(server.ctx, EMAIL, { authorizationUrl });
      const asked = server.log.filter((e) => e.path === '/api/auth/onedrive/authorize').length;
      await press('OneDrive');
      await waitFor(() => server.log.filter((e) => e.path === '/api/auth/onedrive/authorize').length === asked + 1, { what: 'the authorise call' });
      await waitForRow('OneDrive|Not Connected');
    }
    const refusals = () => app.output().split('[settings] failed to start onedrive connect:').length - 1;
    await waitFor(() => refusals() >= 2, { what: 'both refusals in the log' });
    assert.equal(refusals(), 2, 'both refusals are logged');
    // A good address opened afterwards is the first and only one the browser gets: anything the
    // refused ones had started would have reached it first.
    setUserStorage(server.ctx, EMAIL, { authorizationUrl: null });
    await press('OneDrive');
    await waitFor(() => opened().length > before, { what: 'the browser for the good address' });
    const started = opened().slice(before);
    assert.equal(started.length, 1, JSON.stringify(started));
    assert.ok(started[0].startsWith(`${server.url}/stand-in/consent/onedrive?state=`), started[0]);
    await waitForRow('OneDrive|Not Connected');
    const output = app.output();
    assert.equal(output.includes('consent.example.org') || output.includes('document.cookie'), false, 'the addresses are not logged');
  });

  test('unlinking the preferred OneDrive falls back to "Local Device"', async () => {
    setUserStorage(server.ctx, EMAIL, { drives: { onedrive: true } });
    await enterSettings();
    await waitForRow('OneDrive|Connected');
    await press('OneDrive');
    await waitForSubtitle('Default : OneDrive');
    assert.equal(settingsFile().storagePreference, 'onedrive');

    await press('Disconnect OneDrive');
    await page.waitForText('Disconnect OneDrive?');
    await press('Disconnect', '//*[@role="alertdialog"]');
    await waitForSubtitle('Default : Local Device');
    await waitForRow('OneDrive|Not Connected');
    assert.equal(settingsFile().storagePreference, 'local');
    assert.ok(server.log.some((e) => e.method === 'DELETE' && e.path === '/api/auth/onedrive/disconnect'));
  });

  test('failed status reads leave a usable section showing "Not Connected"', async () => {
    setUserStorage(server.ctx, EMAIL, { drives: { google: true, onedrive: true } });
    server.fault({ path: '/api/enterprise/recording/policy', kind: 'refuse', times: 1 });
    server.fault({ path: '/api/auth/google/status', kind: 'html', status: 502, times: 1 });
    await enterSettings();
    await waitFor(() => app.output().includes('[settings] storage status failed (non-fatal): GET /auth/google/status 502'), {
      what: 'the failure logged',
    });
    assert.deepEqual(await rows(), ['Google Drive|Not Connected', 'OneDrive|Not Connected', 'Local Device|Save to this device']);
    // Still usable: a drive shown as unlinked can be linked from here.
    const before = opened().length;
    await press('Google Drive');
    await waitFor(() => opened().length === before + 1, { what: 'the browser to be started' });
    assert.ok(opened().at(-1).startsWith(`${server.url}/stand-in/consent/google?state=`));
    assert.equal(await subtitle(), 'Default : Local Device');
    setUserStorage(server.ctx, EMAIL, { drives: { google: false, onedrive: false } });
  });

  test('"Open folder" shows the user\'s recordings folder in the file manager, made first', async () => {
    const folder = path.join(desktop.home, 'Downloads', 'VevurIviru', String(user.id));
    assert.equal(fs.existsSync(folder), false);
    await page.waitForText('Saved on this device');
    await press('Open folder');
    const shown = await waitFor(() => fileManager.events.find((e) => e.showItems), { what: 'the file manager asked' });
    assert.deepEqual(shown.showItems, [`file://${folder}`]);
    assert.equal(fs.statSync(folder).isDirectory(), true);
  });

  test('About shows the texts and "Version 1.0.2"', async () => {
    await page.go('#/settings');
    await page.waitForText('Version 1.0.2');
    await press('About VevurIviru');
    await page.waitForHash('#/about');
    await page.waitForText('Version 1.0.2');
    const text = await page.text();
    for (const line of [
      'VevurIviru is an enterprise meeting intelligence platform that helps teams capture, transcribe, and act on every conversation — fully offline, with no internet required during recording.',
      'Powered by AI, it delivers accurate transcripts, concise meeting summaries, extracted action items, and an interactive chat interface to query any recorded session — keeping your team aligned and productive.',
      'Recordings sync securely to Google Drive or OneDrive, with full export support for seamless integration into your existing workflows.',
    ]) {
      assert.ok(text.includes(line), line);
    }
    const mascot = await app.eval('main', () => {
      const img = document.querySelector('img[alt="VevurIviru"]');
      return img && { loaded: img.complete && img.naturalWidth > 0, width: img.getBoundingClientRect().width };
    });
    assert.deepEqual(mascot, { loaded: true, width: 100 });
  });

  test('FAQ: one entry open at a time; privacy and terms headings in order', async () => {
    await page.go('#/settings');
    await press('FAQs');
    await page.waitForHash('#/faqs');
    const answers = () => app.eval('main', () => [...document.querySelectorAll('[data-testid="faq-answer"]')].map((a) => a.textContent));
    assert.deepEqual(await answers(), []);
    await press('Does it work without internet?');
    await press('Who owns the recordings?');
    const open = await answers();
    assert.equal(open.length, 1);
    assert.match(open[0], /^You own every recording/);
    await press('Who owns the recordings?');
    assert.deepEqual(await answers(), []);

    const headings = () => app.eval('main', () => [...document.querySelectorAll('section h2')].map((h) => h.textContent));
    await page.go('#/settings');
    await press('Privacy Policy');
    await page.waitForHash('#/privacy-policy');
    assert.deepEqual(await headings(), [
      '1. Introduction', '2. Information We Collect', '2.1 Account Information', '2.2 Audio Recordings',
      '2.3 Transcription and AI Processing', '2.4 Ask Dravi Feature', '3. Data Storage', '4. Data Retention',
      '5. Data Sharing', '6. Security', '7. User Rights', "8. Children's Privacy", '9. International Use',
      '10. Changes to This Policy', '11. Contact Information',
    ]);
    assert.match(await page.text(), /11\. Contact Information\nTessoluma Technologies Private Limited\nFor questions about this Privacy Policy/);
    await page.go('#/settings');
    await press('Terms of Service');
    await page.waitForHash('#/terms-of-service');
    assert.deepEqual(await headings(), [
      '1. Acceptance of Terms', '2. Description of Service', '3. User Responsibilities', '4. Ownership and Intellectual Property',
      '5. AI Disclaimer', '6. Limitation of Liability', '7. Termination', '8. Governing Law', '9. Modifications',
      '10. Contact Information',
    ]);
  });

  test('contact: the query pre-selects "Bug"; blank, failed and successful sends; "OK" goes back', async () => {
    await page.go('#/settings');
    await page.go('#/contact-us?feedbackType=bug');
    const typeShown = () => app.eval('main', () => document.querySelector('button[aria-label="Type of feedback"]').textContent);
    assert.equal(await typeShown(), 'Bug');

    const beforeBlank = contactPosts().length;
    await typeInto('textarea', '   ');
    await press('Submit bug');
    await page.waitForText('Please enter a message.');

    await typeInto('input[placeholder="Optional"]', ' 555 ');
    await typeInto('textarea', ' The export hangs ');
    const fields = () =>
      app.eval('main', () => [document.querySelector('textarea').value, document.querySelector('input[placeholder="Optional"]').value]);
    const sendError = () => app.eval('main', () => document.querySelector('[data-testid="send-error"]')?.textContent ?? null);
    // What the user reads for each failure: the server's own text, else the failure's (the
    // contact form's fallback is for failures that carry no text at all).
    for (const [fault, shown] of [
      [{ kind: 'status', status: 500, body: { message: 'The mail relay is down' } }, 'The mail relay is down'],
      [{ kind: 'html', status: 502 }, 'Request failed with status code 502'],
      [{ kind: 'refuse' }, 'Network Error'],
    ]) {
      server.fault({ path: '/api/contact', times: 1, ...fault });
      const sent = contactPosts().length;
      await press('Submit bug');
      await waitFor(async () => (await sendError()) === shown, { what: `the error "${shown}"` });
      assert.equal(contactPosts().length, sent + 1);
      assert.deepEqual(await fields(), [' The export hangs ', ' 555 ']);
      assert.equal(await typeShown(), 'Bug');
    }

    await press('Submit bug');
    await page.waitForText('Your message has been sent successfully. We will get back to you soon!');
    // Four sends went out, each with the message: the blank one never did.
    assert.deepEqual(
      contactPosts().slice(beforeBlank).map((p) => JSON.parse(p.raw.toString('utf8')).message),
      Array(4).fill(' The export hangs '),
    );
    const last = contactPosts().at(-1);
    assert.equal(
      last.raw.toString('utf8'),
      `{"name":"${NAME}","email":"${EMAIL}","message":" The export hangs ","platform":"DESKTOP","type":"BUG","phone":"555"}`,
    );
    assert.equal(last.headers.authorization, `Bearer ${token}`);
    await press('OK', '//*[@role="alertdialog"]');
    await page.waitForHash('#/settings');
  });

  test('contact: the mail card hands the mail link to the mail program', async () => {
    await press('Contact Us');
    await page.waitForHash('#/contact-us');
    const before = opened().length;
    await press('Email Us');
    const lines = await waitFor(() => opened().length > before && opened(), { what: 'the mail program to be started' });
    assert.equal(lines.at(-1), 'mailto:support@quorbel.lomarte.example');
  });

  test('contact: a 401 answer signs out to /login', async () => {
    await typeInto('textarea', 'Anyone there?');
    server.fault({ path: '/api/contact', kind: 'unauthorized', times: 1 });
    await press('Submit inquiry');
    await page.waitForHash('#/login');
  });

  test('log-out from settings leads to /login; no token and no "Bearer" in the app\'s output', async () => {
    await signInWithSession(app, { token, user });
    await page.go('#/settings');
    await press('Log Out');
    await page.waitForText('Are you sure you want to log out?');
    await press('Log Out', '//*[@role="alertdialog"]');
    await page.waitForHash('#/login');
    assert.equal((await app.eval('main', () => window.__TEST_FRAME__.session())).token, null);
    const output = app.output();
    assert.equal(output.includes(token), false, 'the app printed the token');
    assert.equal(output.includes('Bearer'), false, 'the app printed a bearer header');
  });
});
