// The page frame in the real app: start-up routes in both windows, the error screen, share links
// from a second launch, and the quit flow from the main window's close request and the tray.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { before, describe, test } from 'node:test';

import { APP, gdbus, startFake, waitFor, xWindows } from './harness.mjs';
import { appEnv, useWorld } from './session.mjs';

describe('page frame', () => {
  const world = useWorld();
  let desktop;
  let server;
  let app;
  let page;
  before(() => {
    ({ desktop, server, app, page } = world);
  });

  test('with no stored session main shows the sign-in screen; the floater renders its own route', async () => {
    await page.waitForHash('#/login');
    // The route changes before the screen renders.
    await page.find('input[placeholder="Enter your email"]', { name: 'the sign-in screen' });
    const floater = await app.eval('floater', () => ({ hash: location.hash, login: !!document.querySelector('input[placeholder="Enter your email"]') }));
    assert.deepEqual(floater, { hash: '#/floater', login: false });
  });

  test('a render failure shows "Something went wrong" and "Try again" brings the page back', async () => {
    await app.eval('main', () => window.__TEST_FRAME__.crash('probe failure'));
    const shown = await waitFor(
      () => app.eval('main', () => (document.body.innerText.includes('Something went wrong') ? document.body.innerText : null)),
      { what: 'the error screen' },
    );
    assert.match(shown, /probe failure/);
    assert.match(shown, /Try again/);
    await app.eval('main', () => window.__TEST_FRAME__.recover());
    await page.press('Try again');
    await page.find('input[placeholder="Enter your email"]', { name: 'the sign-in screen again' });
  });

  test('a second launch with a share link lands on the shared recording, or sign-in with the token pending', async () => {
    const second = spawn(APP, ['vevuriviru://share/Team%20Sync'], { env: { ...desktop.env, ...appEnv(server) }, stdio: 'ignore' });
    const code = await new Promise((resolve) => second.on('exit', resolve));
    assert.equal(code, 0);
    // The window was at sign-in already: wait for the link's token to be kept for after sign-in,
    // then the guard sends the signed-out window on to sign-in again.
    await waitFor(async () => (await app.eval('main', () => window.__TEST_FRAME__.pendingSharedToken())) === 'Team Sync', {
      what: 'the shared token kept',
    });
    await page.waitForHash('#/login');
  });
});

describe('quit flow', () => {
  // The app is started by each test, without the driver; nothing here signs in.
  const world = useWorld({ windowManager: true, keyring: false, launch: false });
  let desktop;
  let server;
  before(() => {
    ({ desktop, server } = world);
  });

  /** Starts the app directly (not under WebDriver) so that its exit code can be seen. */
  async function startApp() {
    const child = spawn(APP, [], { env: { ...desktop.env, ...appEnv(server) }, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    desktop.extra.push(child);
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const main = await waitFor(() => xWindows(desktop).find((w) => w.title === 'VevurIviru' && w.width === 1000), {
      what: 'the main window',
    });
    return { main, exited, stderr: () => stderr };
  }

  test('a close request on main while idle ends the program with code 0', async () => {
    const app = await startApp();
    // The page installs its close handler at start-up; the shell says when it has.
    await waitFor(() => app.stderr().includes('[shell] window "main": its page now answers close requests'), {
      what: 'the page to take over close requests',
    });
    const r = desktop.run('wmctrl', ['-i', '-c', app.main.id]);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(await app.exited, { code: 0, signal: null }, app.stderr());
  });

  test('the tray menu has Show, the widget toggle and Quit; Quit ends the program with code 0', async () => {
    const watcher = await startFake(desktop, 'watcher');
    const app = await startApp();
    const reg = await waitFor(() => watcher.events.find((e) => e.registered), { what: 'the tray icon' });
    const item = ['--dest', reg.busName, '--object-path', reg.path];
    const menuProp = gdbus(desktop, [...item, '--method', 'org.freedesktop.DBus.Properties.Get'], ['org.kde.StatusNotifierItem', 'Menu']);
    const menu = ['--dest', reg.busName, '--object-path', menuProp.match(/objectpath '([^']+)'/)[1]];
    const layout = gdbus(desktop, [...menu, '--method', 'com.canonical.dbusmenu.GetLayout'], ['0', '-1', '[]']);
    assert.deepEqual([...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]), ['Show', 'Show/hide floating widget', 'Quit']);
    const quitId = layout.match(/\((\d+), \{[^}]*'label': <'Quit'>/)[1];
    gdbus(desktop, [...menu, '--method', 'com.canonical.dbusmenu.Event'], [quitId, "'clicked'", '<0>', '0']);
    assert.deepEqual(await app.exited, { code: 0, signal: null }, app.stderr());
  });
});
