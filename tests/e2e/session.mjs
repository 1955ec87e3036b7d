// What the frame and account tests share: the stand-in server, a keyring on the test's private
// session bus, and the app pointed at both.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { seedUser } from '../../devserver/routes/account.mjs';
import { startServer } from '../../devserver/server.mjs';
import { By } from 'selenium-webdriver';

import { waitFor } from './harness.mjs';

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

/** Waits until the page of `label` shows the hash route `hash` (no hash at all is the route "/"). */
export async function waitForHash(app, label, hash, what = `the route ${hash}`) {
  let last = '';
  try {
    await waitFor(async () => ((last = await app.eval(label, () => location.hash)) || '#/') === hash, { what, timeout: 15000 });
  } catch (err) {
    const text = await app.eval(label, () => document.body.innerText.slice(0, 300)).catch(() => '?');
    throw new Error(`${err.message}; the page is at ${JSON.stringify(last)} showing ${JSON.stringify(text)}`);
  }
}

/** Signs in on the login screen by typing, as a user does (the stand-in's fixed code). */
export async function signInOnLoginScreen(app, email, code = OTP) {
  await waitForHash(app, 'main', '#/login');
  await app.use('main');
  const find = (how) => waitFor(() => app.driver.findElement(how).catch(() => null), { what: String(how) });
  await (await find(By.css('input[placeholder="Enter your email"]'))).sendKeys(email);
  await (await find(By.xpath('//button[normalize-space()="Sign In"]'))).click();
  await (await find(By.css('input[aria-label="Digit 1"]'))).sendKeys(code);
  await waitForHash(app, 'main', '#/');
}

/** Clicks the button (within `scope`, XPath) whose text, aria-label or title is `label`. */
async function clickButton(app, label, scope = '') {
  const { By } = await import('selenium-webdriver');
  await app.use('main');
  const l = JSON.stringify(label);
  const xpath = `${scope}//button[normalize-space()=${l} or @aria-label=${l} or @title=${l}]`;
  const el = await waitFor(() => app.driver.findElement(By.xpath(xpath)).then((e) => e, () => null), { what: `the button "${label}"` });
  await el.click();
}

/** Signs out as a user does: Home's profile menu, "Logout", then "Log Out" in the confirmation. */
export async function logOutByMenu(app) {
  await app.eval('main', () => (location.hash = '#/'));
  await waitForHash(app, 'main', '#/');
  await clickButton(app, 'Profile');
  await clickButton(app, 'Logout', '//*[@role="menu"]');
  await clickButton(app, 'Log Out', '//*[@role="alertdialog"]');
  await waitForHash(app, 'main', '#/login');
}

/** Picks the transcription language on Home, as a user does: the language row, search, the name. */
export async function pickLanguage(app, displayName) {
  const { By } = await import('selenium-webdriver');
  await app.eval('main', () => (location.hash = '#/'));
  await waitForHash(app, 'main', '#/');
  await app.use('main');
  const current = await waitFor(() => app.driver.findElement(By.xpath('//*[@data-testid="language-row"]/button[1]')).then((e) => e, () => null), {
    what: 'the language row',
  });
  await current.click();
  const field = await waitFor(() => app.driver.findElement(By.css('input[placeholder="Search"]')).then((e) => e, () => null), { what: 'the picker' });
  await field.sendKeys(displayName.slice(0, 4));
  await clickButton(app, displayName, '//*[@data-testid="language-list"]');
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
