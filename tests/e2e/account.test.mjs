// Sign-in, sign-up and the account in the real app against the stand-in server, with the session
// token in a real keyring on the test's private session bus.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { waitFor } from './harness.mjs';
import { filesContaining, keyringToken, logOutByMenu, OTP, signInOnLoginScreen, useWorld } from './session.mjs';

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

describe('account', () => {
  // Another origin that would take anything (CORS wide open) and notes every request's headers.
  // The app's streaming address names it, so the page's security policy lets the page reach it.
  const heard = [];
  const other = http.createServer((req, res) => {
    heard.push({ method: req.method, url: req.url, headers: req.headers });
    res.writeHead(req.method === 'OPTIONS' ? 204 : 200, {
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '*',
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
      'Content-Type': 'application/json',
    });
    res.end('{"data":{}}');
  });

  const world = useWorld({ launch: false });
  let desktop;
  let server;
  let app;
  let page;
  const relaunch = async () => {
    app = await world.launch({ extraEnv: { VEVURIVIRU_STREAMING_URL: `ws://localhost:${other.address().port}/v1/listen` } });
    page = world.page;
  };
  before(async () => {
    ({ desktop, server } = world);
    await new Promise((r) => other.listen(0, '127.0.0.1', r));
    await relaunch();
  });
  after(() => new Promise((r) => other.close(r)));

  test('e-mail, code, Home; the session survives a restart with the token only in the keyring', async () => {
    seedUser(server.ctx, 'ann@example.com', { name: 'Ann', tandc: true });
    await signInOnLoginScreen(app, 'ann@example.com');
    const verify = server.log.filter((e) => e.path === '/api/auth/verify-otp');
    assert.deepEqual(verify.map((e) => e.body), [{ email: 'ann@example.com', otp_code: OTP, purpose: 'login' }]);

    const { token } = await app.eval('main', () => window.__TEST_FRAME__.session());
    assert.match(token, /^[\w-]+\.[\w-]+\.[\w-]+$/);
    assert.equal(keyringToken(desktop), token);

    await relaunch();
    await page.waitForHash('#/');
    // The keyring read finishes after the first paint: wait for the session to be read, then compare.
    const restored = await waitFor(async () => {
      const s = await app.eval('main', () => window.__TEST_FRAME__.session());
      return s.hydrated && s;
    }, { what: 'the session read after the restart' });
    assert.equal(restored.token, token);
    // A signed-in call after the restart carries the token from the keyring.
    await page.go('#/account');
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
    await page.go('#/account');
    await page.waitForText('Account');
    await app.eval('main', (answer) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer }), png);
    await page.press('Change profile picture');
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
    const { token, user } = await app.eval('main', () => window.__TEST_FRAME__.session());
    const askedUser = () => server.log.filter((e) => e.path === '/api/table/user_data');
    // `refreshUser` settles once the redirected request was answered or refused.
    const redirectTo = async (target) => {
      const asked = askedUser().length;
      heard.length = 0;
      server.fault({ path: '/api/table/user_data', kind: 'redirect', status: 307, location: target, times: 1 });
      await app.eval('main', () => window.__TEST_FRAME__.refreshUser());
      const first = askedUser().slice(asked);
      assert.equal(first.length, 1, 'the first request reached the API');
      assert.equal(first[0].headers.authorization, `Bearer ${token}`);
    };

    // An origin outside the page's policy: the redirected request is refused before it is sent.
    await redirectTo(`http://127.0.0.1:${other.address().port}/api/table/user_data`);
    assert.deepEqual(heard, []);

    // The streaming origin, which the policy admits: the request arrives there without the token.
    await redirectTo(`http://localhost:${other.address().port}/api/table/user_data`);
    const arrived = heard.filter((r) => r.method === 'GET');
    assert.equal(arrived.length, 1, JSON.stringify(heard));
    for (const r of heard) assert.equal(JSON.stringify(r).includes(token), false, JSON.stringify(r));
    assert.equal(arrived[0].headers.authorization, undefined);
    // The empty answer from there changed nothing of the user.
    assert.deepEqual((await app.eval('main', () => window.__TEST_FRAME__.session())).user, user);
  });

  test('sign-up: a wrong code clears the boxes, the right one signs in, then the terms', async () => {
    await logOutByMenu(app);
    await page.go('#/register');
    await page.type('input[placeholder="Enter your name"]', 'Bo');
    await page.type('input[placeholder="Enter your email"]', 'bo@example.com');
    await page.press('Sign Up');
    await page.waitForText('Verify Your Email');
    await page.type('input[aria-label="Digit 1"]', '1111');
    await page.waitForText('The verification code you entered is incorrect or has expired.');
    const boxes = await app.eval('main', () => [...document.querySelectorAll('input[aria-label^="Digit"]')].map((b) => b.value));
    assert.deepEqual(boxes, ['', '', '', '']);
    await page.type('input[aria-label="Digit 1"]', OTP);
    await page.waitForHash('#/');
    assert.equal(server.log.filter((e) => e.path === '/api/auth/verify-otp').at(-1).body.purpose, 'signup');

    await page.waitForText('Terms & Conditions');
    const disabled = () => app.eval('main', () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Accept & Continue')?.disabled);
    assert.equal(await disabled(), true);
    await page.click('[role="checkbox"]');
    assert.equal(await disabled(), false);
    await page.press('Accept & Continue');
    await waitFor(async () => !(await page.text()).includes('Accept & Continue'), { what: 'the terms modal to close' });
    assert.equal(seedUser(server.ctx, 'bo@example.com').tandc, true);
    assert.equal((await app.eval('main', () => window.__TEST_FRAME__.session())).user.tandc, true);
  });

  test('rename on the account screen, then delete the account: back to sign-in with an empty keyring', async () => {
    await page.go('#/account');
    await page.type('input[aria-label="Name"]', 'Bo Renamed', { clear: true });
    await page.click('h2'); // the field loses the focus
    await waitFor(() => seedUser(server.ctx, 'bo@example.com').name === 'Bo Renamed', { what: 'the new name on the server' });
    // The server has it before its answer reaches the page.
    await waitFor(async () => (await app.eval('main', () => window.__TEST_FRAME__.session())).user.name === 'Bo Renamed', {
      what: 'the new name in the session',
    });

    const { token } = await app.eval('main', () => window.__TEST_FRAME__.session());
    await page.press('Delete Account');
    await page.press('Delete');
    await page.press('Yes, Delete');
    await page.waitForHash('#/login');
    assert.equal(server.log.filter((e) => e.method === 'DELETE' && e.path === '/api/auth/account').length, 1);
    assert.equal(keyringToken(desktop), null);
    await relaunch();
    await page.waitForHash('#/login');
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
    await signInOnLoginScreen(app, 'org@example.com');
    await page.waitForText("Choose Your Organization's Storage");
    // The first check polls for about 30 s before it settles.
    await page.waitForText('Check Again', { timeout: 60000 });
    seedUser(server.ctx, 'org@example.com', { storage_setup_required: false });
    await page.press('Check Again');
    await waitFor(async () => !(await page.text()).includes("Choose Your Organization's Storage"), { what: 'the gate to lift' });
  });
});
