// What the tests set up alike: the stand-in server, a keyring on the test's private session bus,
// sessions and sign-in, and the whole world a describe block runs against (`useWorld`).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { startServer } from '../../devserver/server.mjs';

import { launchApp, pageOf, startDesktop, waitFor } from './harness.mjs';
import { startPulse } from './pulse.mjs';

export const OTP = '0427';

/** The stand-in with a fixed sign-in code. */
export function startStandIn() {
  return startServer({ otpCode: OTP });
}

/** An unlocked gnome-keyring on the desktop's session bus, stopped with the desktop. */
export async function startKeyring(desktop) {
  const child = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets', '--replace'], {
    env: desktop.env,
    detached: true,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  child.stdin.end('pw');
  desktop.extra.push(child);
  await waitFor(
    () =>
      /boolean true/.test(
        desktop.run('dbus-send', [
          '--session',
          '--print-reply',
          '--dest=org.freedesktop.DBus',
          '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner',
          'string:org.freedesktop.secrets',
        ]).stdout ?? '',
      ),
    { what: 'the keyring on the session bus' },
  );
  return child;
}

/** The session token as the keyring holds it (read with secret-tool, not through the app), or null. */
export function keyringToken(desktop) {
  const r = desktop.run('secret-tool', ['lookup', 'service', 'com.lomarte.quorbel-desktop', 'account', 'session-token']);
  return r.status === 0 && r.stdout ? r.stdout.trim() : null;
}

export function appEnv(server) {
  return { VEVURIVIRU_API_BASE_URL: `${server.url}/api`, VEVURIVIRU_WEB_BASE_URL: server.url };
}

/** Every file under `dir` whose bytes contain `needle`. */
export function filesContaining(dir, needle) {
  const hits = [];
  const walk = (d) => {
    let entries;
    try {
      entries = fs.readdirSync(d, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) {
        try {
          if (fs.readFileSync(p).includes(needle)) hits.push(p);
        } catch {
          /* unreadable: sockets and the like */
        }
      }
    }
  };
  walk(dir);
  return hits;
}

/** Signs in on the login screen by typing, as a user does (the stand-in's fixed code). */
export async function signInOnLoginScreen(app, email, code = OTP) {
  const page = pageOf(app);
  await page.waitForHash('#/login');
  await page.type('input[placeholder="Enter your email"]', email);
  await page.press('Sign In');
  await page.type('input[aria-label="Digit 1"]', code);
  await page.waitForHash('#/');
}

/** Signed in once the page has read the stored session: through the login screen when the keyring
 *  holds none (it keeps the one this signs in with, for later launches). */
export async function keepSignedIn(app, email) {
  await waitFor(() => app.eval('main', () => window.__TEST_FRAME__.session().hydrated), { what: 'the session read' });
  if (!(await app.eval('main', () => !!window.__TEST_FRAME__.session().token))) await signInOnLoginScreen(app, email);
}

/** Signs out as a user does: Home's profile menu, "Logout", then "Log Out" in the confirmation. */
export async function logOutByMenu(app) {
  const page = pageOf(app);
  await page.go('#/');
  await page.press('Profile');
  await page.press('Logout', { scope: '//*[@role="menu"]' });
  await page.press('Log Out', { scope: '//*[@role="alertdialog"]' });
  await page.waitForHash('#/login');
}

/** Picks the transcription language on Home, as a user does: the language row, search, the name. */
export async function pickLanguage(app, displayName) {
  const page = pageOf(app);
  await page.go('#/');
  await page.click('//*[@data-testid="language-row"]/button[1]', { name: 'the language row' });
  await page.type('input[placeholder="Search"]', displayName.slice(0, 4));
  await page.press(displayName, { scope: '//*[@data-testid="language-list"]' });
  await waitFor(() => app.eval('main', () => !document.querySelector('[data-testid="language-list"]')), { what: 'the picker closed' });
}

/**
 * A session the stand-in issues for `email` through its sign-in calls (the fixed code), as
 * `{ token, user }`. With `seed`, the user is first made or updated with those fields.
 */
export async function standInSession(server, email, seed) {
  if (seed) seedUser(server.ctx, email, seed);
  const post = (p, body) => fetch(`${server.url}/api${p}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  await post('/database/login', { email });
  const answer = await (await post('/auth/verify-otp', { email, otp_code: OTP, purpose: 'login' })).json();
  if (!answer.data) throw new Error(`the stand-in refused to sign in ${email}: ${JSON.stringify(answer)}`);
  return answer.data;
}

/** Hands a session to the main window's test hook, once the page has read the session it stored. */
export async function signInWithSession(app, { token, user }) {
  await waitFor(() => app.eval('main', () => window.__TEST_FRAME__.session().hydrated), { what: 'the session read' });
  await app.eval('main', (t, u) => window.__TEST_RECORDER__.signIn(t, u), token, user);
}

/**
 * Signs in without the screens (benchmarks): the session is issued now; the step returned hands it
 * to the page, so the caller may look at the login screen first.
 */
export async function signInByHook(app, server, email) {
  const session = await standInSession(server, email, { name: 'Bench', tandc: true });
  return () => signInWithSession(app, session);
}

/**
 * What one describe block runs against, started in `before` and stopped in `after`: a private
 * desktop (`windowManager`: with openbox; `wayland`: see `startDesktop`), a keyring on its bus
 * (`keyring`, on by default), a sound server (`pulse`: true or its options), the stand-in
 * (`standIn`, on by default) and the app pointed at them (`launch`, on by default; `env` and
 * `args` reach it). `prepare(world)` runs before the launch (seeding the stand-in or the home
 * folder). The returned object is filled in by `before`:
 * { desktop, pulse, server, app, page, launch(options), stop() }.
 */
export function useWorld(options = {}) {
  const world = {};
  before(() => startWorld(options, world));
  after(() => world.stop?.());
  return world;
}

/** Starts what `useWorld` describes into `world` (filled as each part starts, so `stop` ends what did). */
export async function startWorld({ windowManager = false, wayland = null, keyring = true, pulse = null, standIn = true, env = {}, args = [], launch = true, prepare } = {}, world = {}) {
  world.stop = async () => {
    await world.app?.quit();
    await world.server?.close();
    await world.pulse?.stop();
    await world.desktop?.stop();
  };
  /** Starts the app (quitting a running one first); `options` go to `launchApp`, its `extraEnv` on top of the world's. */
  world.launch = async (options = {}) => {
    await world.app?.quit();
    const extraEnv = { ...(world.server && worldServerEnv(world.server)), ...world.pulse?.env, ...env, ...options.extraEnv };
    world.app = await launchApp(world.desktop, { args, ...options, extraEnv });
    world.page = pageOf(world.app);
    return world.app;
  };
  world.desktop = await startDesktop({ windowManager, wayland });
  if (keyring) await startKeyring(world.desktop);
  if (pulse) world.pulse = await startPulse(world.desktop, pulse === true ? {} : pulse);
  if (standIn) world.server = await startStandIn();
  if (prepare) await prepare(world);
  if (launch) await world.launch();
  return world;
}

/** The app's addresses of the stand-in: its API, web site and streaming service. */
const worldServerEnv = (server) => ({ ...appEnv(server), VEVURIVIRU_STREAMING_URL: server.streamingUrl });
