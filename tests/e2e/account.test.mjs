// Sign-in, sign-up and the account in the real app against the stand-in server, with the session
// token in a real keyring on the test's private session bus.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { seedUser } from '../../devserver/routes/account.mjs';
import { launchApp, startDesktop, waitFor } from './harness.mjs';
import { appEnv, filesContaining, keyringToken, logOutByMenu, OTP, startKeyring, startStandIn, waitForHash } from './session.mjs';

const SETTINGS_FILE = 'quorbel-desktop.json';

function findSettingsFile(home) {
  const hits = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name === SETTINGS_FILE) hits.push(p);
    }
  };
  walk(home);
  return hits;
}

async function type(app, css, text, { clear = false } = {}) {
  await app.use('main');
  const el = await waitFor(() => app.driver.findElement(By.css(css)).catch(() => null), { what: css });
  if (clear) {
    await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  }
  await el.sendKeys(text);
  return el;
}

async function press(app, label) {
  await app.use('main');
  // A button whose text is the label, or a card-like button with the label as its title.
  const l = JSON.stringify(label);
  const xpath = `//button[normalize-space()=${l} or .//*[normalize-space()=${l}]]`;
  const el = await waitFor(() => app.driver.findElement(By.xpath(xpath)).catch(() => null), { what: `the button "${label}"` });
  await el.click();
}

const pageText = (app) => app.eval('main', () => document.body.innerText);
const waitForText = (app, text, timeout = 15000) =>
  waitFor(async () => (await pageText(app)).includes(text), { what: `"${text}" on the page`, timeout });

async function signIn(app, email, code = OTP) {
  await waitForHash(app, 'main', '#/login');
  await type(app, 'input[placeholder="Enter your email"]', email);
  await press(app, 'Sign In');
  await waitForText(app, 'Verify Your Email');
  await type(app, 'input[aria-label="Digit 1"]', code);
}

describe('account', () => {
  let desktop;
  let server;
  let app;
  const relaunch = async () => {
    await app?.quit();
    app = await launchApp(desktop, { extraEnv: appEnv(server) });
  };

  before(async () => {
    desktop = await startDesktop();
    await startKeyring(desktop);
    server = await startStandIn();
    await relaunch();
  });
  after(async () => {
    await app?.quit();
    await desktop?.stop();
    await server?.close();
  });

  test('e-mail, code, Home; the session survives a restart with the token only in the keyring', async () => {
    seedUser(server.ctx, 'ann@example.com', { name: 'Ann', tandc: true });
    await signIn(app, 'ann@example.com');
    await waitForHash(app, 'main', '#/');
    const verify = server.log.filter((e) => e.path === '/api/auth/verify-otp');
    assert.deepEqual(verify.map((e) => e.body), [{ email: 'ann@example.com', otp_code: OTP, purpose: 'login' }]);

    const { token } = await app.eval('main', () => window.__TEST_FRAME__.session());
    assert.match(token, /^[\w-]+\.[\w-]+\.[\w-]+$/);
    assert.equal(keyringToken(desktop), token);

    await relaunch();
    await waitForHash(app, 'main', '#/');
    // The keyring read finishes after the first paint: wait for the session to be read, then compare.
    const restored = await waitFor(async () => {
      const s = await app.eval('main', () => window.__TEST_FRAME__.session());
      return s.hydrated && s;
    }, { what: 'the session read after the restart' });
    assert.equal(restored.token, token);
    // A signed-in call after the restart carries the token from the keyring.
    await app.eval('main', () => (location.hash = '#/account'));
    await waitFor(() => server.log.some((e) => e.path === '/api/auth/notification-preferences'), { what: 'a signed-in call' });

    const [settings] = findSettingsFile(desktop.home);
    assert.ok(settings, 'the settings file exists');
    const stored = JSON.parse(fs.readFileSync(settings, 'utf8'));
    assert.equal(stored.user.email, 'ann@example.com');
    assert.equal('token' in stored, false);
    // Nowhere on disk in the clear (the keyring's own file is encrypted), nor in any output.
    assert.deepEqual(filesContaining(desktop.root, token), []);
    assert.equal(app.output().includes(token), false, 'the app printed the token');

    for (const e of server.log) {
      const { authorization, ...otherHeaders } = e.headers;
      assert.equal(JSON.stringify([e.path, e.query, e.body, otherHeaders]).includes(token), false, `${e.method} ${e.path}`);
      if (authorization?.includes(token)) {
        assert.equal(authorization, `Bearer ${token}`);
        assert.ok(e.path.startsWith('/api/'), e.path);
      }
    }
    assert.ok(server.log.some((e) => e.headers.authorization === `Bearer ${token}`));
  });

  test('a picture chosen on the account screen shows from the stand-in under the page\'s security policy', async () => {
    // Signed in as Ann by the test before.
    const png = path.join(desktop.home, 'Pictures', 'me.png');
    fs.mkdirSync(path.dirname(png), { recursive: true });
    fs.writeFileSync(png, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64'));
    await app.eval('main', () => (location.hash = '#/account'));
    await waitForText(app, 'Account');
    await app.eval('main', (answer) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer }), png);
    await app.use('main');
    const change = await waitFor(
      () => app.driver.findElement(By.css('button[aria-label="Change profile picture"]')).catch(() => null),
      { what: 'the picture button' },
    );
    await change.click();
    const shown = await waitFor(
      () =>
        app.eval('main', () => {
          const img = document.querySelector('img[src*="/media/pictures/"]');
          return img?.complete && img.naturalWidth > 0 ? { src: img.src, width: img.naturalWidth } : null;
        }),
      { what: 'the profile picture, loaded' },
    );
    assert.equal(shown.width, 1);
    assert.ok(shown.src.startsWith(`${server.url}/media/pictures/`), shown.src);
    assert.ok(server.log.some((e) => e.method === 'GET' && e.path.startsWith('/media/pictures/')));
  });

  test('the token never follows a redirect to another origin', async () => {
    const { token } = await app.eval('main', () => window.__TEST_FRAME__.session());
    // A server on another origin that would take anything (CORS wide open) and notes every header.
    const heard = [];
    const other = http.createServer((req, res) => {
      heard.push(JSON.stringify(req.headers));
      res.writeHead(req.method === 'OPTIONS' ? 204 : 200, {
        'Access-Control-Allow-Origin': req.headers.origin ?? '*',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '*',
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Content-Type': 'application/json',
      });
      res.end('{"data":{}}');
    });
    await new Promise((r) => other.listen(0, '127.0.0.1', r));
    try {
      const elsewhere = `http://localhost:${other.address().port}/api/table/user_data`;
      server.fault({ path: '/api/table/user_data', kind: 'redirect', status: 307, location: elsewhere, times: 1 });
      // Settles once the redirected request was answered or refused. The page's security policy
      // refuses connections to origins other than the API's, so usually nothing arrives at all.
      await app.eval('main', () => window.__TEST_FRAME__.refreshUser().catch(() => null));
      assert.ok(server.log.some((e) => e.path === '/api/table/user_data'), 'the first request reached the API');
      for (const h of heard) assert.equal(h.includes(token), false, h);
    } finally {
      await new Promise((r) => other.close(r));
    }
  });

  test('sign-up: a wrong code clears the boxes, the right one signs in, then the terms', async () => {
    await logOutByMenu(app);
    await app.eval('main', () => (location.hash = '#/register'));
    await type(app, 'input[placeholder="Enter your name"]', 'Bo');
    await type(app, 'input[placeholder="Enter your email"]', 'bo@example.com');
    await press(app, 'Sign Up');
    await waitForText(app, 'Verify Your Email');
    await type(app, 'input[aria-label="Digit 1"]', '1111');
    await waitForText(app, 'The verification code you entered is incorrect or has expired.');
    const boxes = await app.eval('main', () => [...document.querySelectorAll('input[aria-label^="Digit"]')].map((b) => b.value));
    assert.deepEqual(boxes, ['', '', '', '']);
    await type(app, 'input[aria-label="Digit 1"]', OTP);
    await waitForHash(app, 'main', '#/');
    assert.equal(server.log.filter((e) => e.path === '/api/auth/verify-otp').at(-1).body.purpose, 'signup');

    await waitForText(app, 'Terms & Conditions');
    const disabled = () => app.eval('main', () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Accept & Continue')?.disabled);
    assert.equal(await disabled(), true);
    await app.use('main');
    await (await app.driver.findElement(By.css('[role="checkbox"]'))).click();
    assert.equal(await disabled(), false);
    await press(app, 'Accept & Continue');
    await waitFor(async () => !(await pageText(app)).includes('Accept & Continue'), { what: 'the terms modal to close' });
    assert.equal(seedUser(server.ctx, 'bo@example.com').tandc, true);
    assert.equal((await app.eval('main', () => window.__TEST_FRAME__.session())).user.tandc, true);
  });

  test('rename on the account screen, then delete the account: back to sign-in with an empty keyring', async () => {
    await app.eval('main', () => (location.hash = '#/account'));
    await type(app, 'input[aria-label="Name"]', 'Bo Renamed', { clear: true });
    await app.driver.findElement(By.css('h2')).click(); // the field loses the focus
    await waitFor(() => seedUser(server.ctx, 'bo@example.com').name === 'Bo Renamed', { what: 'the new name on the server' });
    // The server has it before its answer reaches the page.
    await waitFor(async () => (await app.eval('main', () => window.__TEST_FRAME__.session())).user.name === 'Bo Renamed', {
      what: 'the new name in the session',
    });

    const { token } = await app.eval('main', () => window.__TEST_FRAME__.session());
    await press(app, 'Delete Account');
    await press(app, 'Delete');
    await press(app, 'Yes, Delete');
    await waitForHash(app, 'main', '#/login');
    assert.equal(server.log.filter((e) => e.method === 'DELETE' && e.path === '/api/auth/account').length, 1);
    assert.equal(keyringToken(desktop), null);
    await relaunch();
    await waitForHash(app, 'main', '#/login');
    assert.deepEqual(filesContaining(desktop.root, token), []);
  });

  test('an organisation admin without chosen storage sees the gate until the server says so', async () => {
    seedUser(server.ctx, 'org@example.com', {
      name: 'Org Admin',
      tandc: true,
      organization_id: 42,
      role: 'enterprise_admin',
      storage_setup_required: true,
      console_url: `${server.url}/console`,
    });
    await signIn(app, 'org@example.com');
    await waitForText(app, "Choose Your Organization's Storage");
    // The first check polls for about 30 s before it settles.
    await waitFor(async () => /Check Again/.test(await pageText(app)), { what: 'the check to settle', timeout: 60000 });
    seedUser(server.ctx, 'org@example.com', { storage_setup_required: false });
    await press(app, 'Check Again');
    await waitFor(async () => !(await pageText(app)).includes("Choose Your Organization's Storage"), { what: 'the gate to lift' });
  });
});
