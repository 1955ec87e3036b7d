// Starts what an end-to-end test needs, privately, and stops it by PID: a temporary home and
// runtime folder, Xvfb (with a window manager when asked) or a headless Wayland compositor, a
// private D-Bus session, and the real executable under WebKitWebDriver; also the desktop's
// stand-in link handler and WAV files to feed.
import { spawn, spawnSync } from 'node:child_process';
import readline from 'node:readline';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { By, Capabilities, Key, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const APP = process.env.VEVURIVIRU_APP ?? path.resolve(import.meta.dirname, '../../build/test/vevuriviru');

const ci = process.env.CI ?? '';
/** Set under CI (CI is anything but empty, 0 or false): a test that lacks a program it needs fails there instead of skipping. */
export const UNDER_CI = ci !== '' && ci !== '0' && ci.toLowerCase() !== 'false';

const children = new Set();
process.on('exit', () => {
  for (const c of children) {
    try {
      process.kill(-c.pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
});

function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      /* gone */
    }
  }, 3000);
  await exited;
  clearTimeout(timer);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

function readLine(stream, match = /./) {
  return new Promise((resolve, reject) => {
    let buf = '';
    // Cleared once the line came, so that it does not hold the test process open.
    const timer = setTimeout(() => reject(new Error('timed out waiting for a line')), 10000);
    const onData = (d) => {
      buf += d.toString();
      const lines = buf.split('\n');
      for (const l of lines.slice(0, -1)) {
        if (match.test(l)) {
          stream.off('data', onData);
          clearTimeout(timer);
          resolve(l.trim());
          return;
        }
      }
    };
    stream.on('data', onData);
    stream.on('error', reject);
  });
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

export async function waitFor(fn, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
}

/**
 * A private desktop: home, runtime folder, X display and session bus.
 * Options: windowManager (start openbox); wayland (`{ xwayland }`: a Wayland compositor in place
 * of Xvfb, with or without its X server; GTK's backend is then left to the app).
 */
export async function startDesktop({ windowManager = false, wayland = null } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vev-e2e-'));
  const home = path.join(root, 'home');
  const runtime = path.join(root, 'run');
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  for (const d of ['Downloads', 'Desktop', 'Documents', 'Music']) fs.mkdirSync(path.join(home, d));

  const screen = wayland ? await startWeston(root, runtime, wayland) : await startXvfb();
  const display = screen.display;

  const dbus = track(
    spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
      detached: true,
      stdio: ['ignore', 'pipe', 'ignore'],
      env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    }),
  );
  const bus = await readLine(dbus.stdout, /unix:/);

  const env = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: bus,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    WAYLAND_DISPLAY: screen.wayland,
  };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY']) if (!env[name]) delete env[name];
  if (wayland) delete env.GDK_BACKEND;

  let wm = null;
  if (windowManager) {
    wm = track(spawn('openbox', ['--sm-disable'], { detached: true, stdio: 'ignore', env }));
    await sleep(500);
  }

  return {
    root,
    home,
    env,
    display,
    /** The window manager's process (openbox), or null. */
    wm,
    extra: [],
    async stop() {
      for (const c of this.extra) await stopChild(c);
      await stopChild(wm);
      await stopChild(dbus);
      await stopChild(screen.child);
      fs.rmSync(root, { recursive: true, force: true });
    },
    /** Runs a command on this desktop and returns its output. */
    run(cmd, args) {
      return spawnSync(cmd, args, { env, encoding: 'utf8' });
    },
  };
}

async function startXvfb() {
  const child = track(
    spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      detached: true,
      stdio: ['ignore', 'pipe', 'ignore'],
    }),
  );
  return { child, display: `:${(await readLine(child.stdout, /^\d+$/)).trim()}` };
}

/**
 * Weston on its headless back end with its socket in `runtime`; with `xwayland`, also the X
 * server it starts for the first X client. Resolves with both displays' names.
 */
async function startWeston(root, runtime, { xwayland }) {
  const log = path.join(root, 'weston.log');
  const args = ['--backend=headless-backend.so', '--socket=wayland-vev', '--no-config', '--width=1600', '--height=1000', `--log=${log}`];
  if (xwayland) {
    args.push('--xwayland');
    // Its X server listens in the folder every X server shares; weston does not make it.
    if (fs.mkdirSync('/tmp/.X11-unix', { recursive: true })) fs.chmodSync('/tmp/.X11-unix', 0o1777);
  }
  const child = track(spawn('weston', args, { detached: true, stdio: 'ignore', env: { ...process.env, XDG_RUNTIME_DIR: runtime } }));
  let failed = null;
  child.on('error', (err) => (failed = err));
  const logged = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '');
  const display = await waitFor(
    () => {
      if (failed) throw new Error(`weston did not start: ${failed.message}`);
      if (child.exitCode !== null) throw new Error(`weston ended: ${logged().slice(-600)}`);
      if (!fs.existsSync(path.join(runtime, 'wayland-vev'))) return null;
      return xwayland ? (logged().match(/xserver listening on display (:\d+)/)?.[1] ?? null) : 'none';
    },
    { what: 'weston' },
  );
  return { child, wayland: 'wayland-vev', display: xwayland ? display : null };
}

/**
 * Starts the app under WebKitWebDriver on `desktop`. Returns helpers to run scripts in either
 * window; `extraEnv` reaches the app's environment; `binary` may wrap the executable (a script
 * that notes its exit code, say).
 */
export async function launchApp(desktop, { extraEnv = {}, args = [], binary = APP } = {}) {
  const port = await freePort();
  const env = { ...desktop.env, ...extraEnv };
  const wd = track(
    spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
      env,
    }),
  );
  // The app inherits the driver's output: its stderr and the pages' console lines.
  let output = '';
  const collect = (d) => {
    if (output.length < 8_000_000) output += d.toString();
    if (process.env.E2E_VERBOSE) process.stderr.write(d);
  };
  wd.stdout.on('data', collect);
  wd.stderr.on('data', collect);
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, { what: 'WebKitWebDriver' });

  const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
  const caps = new Capabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } });
  const driver = await WebDriver.createSession(executor, caps);
  await driver.manage().setTimeouts({ script: 60000 });

  const handles = {};
  await waitFor(
    async () => {
      const all = await driver.getAllWindowHandles();
      for (const h of all) {
        await driver.switchTo().window(h);
        const label = await driver.executeScript('return window.__SHELL_META__ && window.__SHELL_META__.label');
        if (label) handles[label] = h;
      }
      return handles.main && handles.floater;
    },
    { what: 'both windows' },
  );
  let current = null;

  const app = {
    driver,
    handles,
    /** The driver's process id: the app is its child. */
    driverPid: wd.pid,
    /** Everything the app and its pages wrote to stdout and stderr so far. */
    output: () => output,
    /** The app's process id (the driver's child running the executable), or null once it is gone. */
    appPid() {
      const r = spawnSync('pgrep', ['-P', String(wd.pid), '-f', path.basename(APP)], { encoding: 'utf8' });
      const pid = Number((r.stdout ?? '').trim().split('\n')[0]);
      return pid > 0 ? pid : null;
    },
    async use(label) {
      if (current !== label) {
        await driver.switchTo().window(handles[label]);
        current = label;
      }
      return app;
    },
    /** Runs `fn` (a function's source) in the page of `label`, awaiting its promise. */
    async eval(label, fn, ...args) {
      await app.use(label);
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn})(...Array.from(arguments).slice(0, -1)))
          .then((v) => done({ ok: true, value: v === undefined ? null : v }),
                (e) => done({ ok: false, error: typeof e === 'string' ? e : (e && e.message) || JSON.stringify(e) }));`;
      const r = await driver.executeAsyncScript(script, ...args);
      if (!r.ok) throw new Error(`page error: ${r.error}`);
      return r.value;
    },
    async quit() {
      try {
        await driver.quit();
      } catch {
        /* the app may be gone already */
      }
      await stopChild(wd);
    },
  };
  return app;
}

/** Windows on the display, from xwininfo: [{ id, title, width, height }]. */
export function xWindows(desktop) {
  const out = desktop.run('xwininfo', ['-root', '-tree']).stdout ?? '';
  const list = [];
  for (const line of out.split('\n')) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)":.*?\s(\d+)x(\d+)\+/);
    if (m) list.push({ id: m[1], title: m[2], width: Number(m[3]), height: Number(m[4]) });
  }
  return list;
}

const FAKES = path.join(import.meta.dirname, 'fakes', 'desktop_services.py');

/**
 * Starts a stand-in D-Bus service of the desktop ("watcher": a tray panel's StatusNotifierWatcher;
 * "notifications": a notification daemon; "filemanager": a file manager that notes what it is asked to
 * show) on the desktop's bus; resolves once it owns its name.
 */
export async function startFake(desktop, mode) {
  const child = spawn('/usr/bin/python3', [FAKES, mode], {
    env: desktop.env,
    detached: true,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  desktop.extra.push(child);
  const events = [];
  readline.createInterface({ input: child.stdout }).on('line', (l) => events.push(JSON.parse(l)));
  await waitFor(() => events.some((e) => e.ready), { what: `the ${mode} stand-in` });
  return { child, events };
}

/** gdbus on the desktop's session bus: target options, then the method's arguments; returns its output. */
export function gdbus(desktop, target, args = []) {
  const r = desktop.run('gdbus', ['call', '--session', ...target, '--', ...args]);
  if (r.status !== 0) throw new Error(`gdbus failed: ${r.stderr}`);
  return r.stdout;
}

const quote = (text) => JSON.stringify(text);
/** A button (or an element with the button role) whose text, a part's text, title or accessible label is `text`. */
export const buttonXpath = (text, scope = '') =>
  `${scope}//*[(self::button or @role="button") and (normalize-space()=${quote(text)} or .//*[normalize-space()=${quote(text)}] or @title=${quote(text)} or @aria-label=${quote(text)})]`;
const isXpath = (what) => what.startsWith('/') || what.startsWith('(');

/**
 * Drives the page of window `label` as a user does. A click first waits for a still target: the
 * element is brought into view (inside the screen's own scrolling area too, which the driver does
 * not scroll), its box is the same over several looks, and it is what a click at its centre
 * reaches. A target that moves under the pointer (data still loading above it, a banner going)
 * or is covered (an overlay) would otherwise take a click that the page never acts on.
 */
export function pageOf(app, label = 'main') {
  const page = {
    app,
    label,
    text: () => app.eval(label, () => document.body.innerText),
    async waitForText(text, { timeout = 15000 } = {}) {
      let last = '';
      await waitFor(async () => (last = await page.text()).includes(text), { what: `"${text}" on the page`, timeout }).catch((err) => {
        throw new Error(`${err.message}; the page shows ${quote(last.slice(0, 400))}`);
      });
    },
    /** The first (or with `last`, the last) element at `what` (XPath, else CSS), once it exists. */
    async find(what, { last = false, timeout = 15000, name = what } = {}) {
      await app.use(label);
      const how = isXpath(what) ? By.xpath(what) : By.css(what);
      return waitFor(async () => {
        const all = await app.driver.findElements(how);
        return (last ? all.at(-1) : all[0]) ?? null;
      }, { what: name, timeout });
    },
    /** Clicks the element at `what` (XPath, else CSS; with `last`, the last match) once it holds
     *  still and nothing covers it; an element replaced meanwhile is looked up again. */
    async click(what, { last = false, timeout = 15000, name = what } = {}) {
      await app.use(label);
      const how = isXpath(what) ? By.xpath(what) : By.css(what);
      const el = await waitFor(
        async () => {
          const all = await app.driver.findElements(how);
          const target = last ? all.at(-1) : all[0];
          return target && (await app.driver.executeAsyncScript(STILL_TARGET, target)) ? target : null;
        },
        { what: `${name}, still and uncovered`, timeout, interval: 50 },
      );
      await el.click();
    },
    /** Clicks the button labelled `text` (see `buttonXpath`) within `scope` (XPath); with `last`, the last one (a dialog's, above the screen's). */
    press: (text, { scope = '', last = false } = {}) => page.click(buttonXpath(text, scope), { last, name: `the button "${text}"` }),
    /** Opens the menu behind the button `opener` and presses `item` in it. */
    async pressInMenu(opener, item) {
      await page.press(opener);
      await page.press(item);
    },
    /** Types `text` into the field at `what`; with `clear`, replaces what it holds. (A chord's
     *  modifier stays down until the call ends in this driver, so selecting and typing are two calls.) */
    async type(what, text, { clear = false } = {}) {
      const el = await page.find(what);
      if (clear) {
        await el.sendKeys(Key.chord(Key.CONTROL, 'a'));
        await el.sendKeys(Key.BACK_SPACE);
      }
      if (text !== '') await el.sendKeys(text);
      return el;
    },
    /** Waits until the page shows the hash route `hash` (no hash at all is the route "/"). */
    async waitForHash(hash, what = `the route ${hash}`) {
      let last = '';
      await waitFor(async () => ((last = await app.eval(label, () => location.hash)) || '#/') === hash, { what, timeout: 15000 }).catch(async (err) => {
        const text = await page.text().catch(() => '?');
        throw new Error(`${err.message}; the page is at ${quote(last)} showing ${quote(text.slice(0, 300))}`);
      });
    },
    /** Goes to the hash route `hash`, as a link inside the app would. */
    async go(hash) {
      await app.eval(label, (h) => (location.hash = h), hash);
      await page.waitForHash(hash);
    },
  };
  return page;
}

// In the page: brings the element into view, then answers true once its box has stayed the same
// over three looks 20 ms apart and a click at its centre reaches it (false when it is gone or covered).
const STILL_TARGET = `
  const [el, done] = arguments;
  if (!el.isConnected) return done(false);
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const box = () => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
  let last = box().join();
  let still = 0;
  const look = () => {
    const now = box();
    still = now.join() === last ? still + 1 : 0;
    last = now.join();
    if (still < 3) return setTimeout(look, 20);
    const hit = document.elementFromPoint(now[0] + now[2] / 2, now[1] + now[3] / 2);
    done(!!hit && (hit === el || el.contains(hit)));
  };
  setTimeout(look, 20);`;

/**
 * Makes a script the desktop's default application for `types` (x-scheme-handler/… for links,
 * or a MIME type such as inode/directory): a stand-in browser, mail program or file manager that
 * notes each argument it is started with. Returns a function that reads the notes so far.
 */
export function installLinkHandler(desktop, types = ['x-scheme-handler/http', 'x-scheme-handler/https']) {
  const notes = path.join(desktop.root, 'opened.txt');
  const handler = path.join(desktop.root, 'handler.sh');
  fs.writeFileSync(handler, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${notes}'; done\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(desktop.home, '.local/share/applications'), { recursive: true });
  fs.writeFileSync(
    path.join(desktop.home, '.local/share/applications/vev-test-handler.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test handler\nExec=${handler} %u\nNoDisplay=true\nMimeType=${types.map((t) => `${t};`).join('')}\n`,
  );
  fs.mkdirSync(path.join(desktop.home, '.config'), { recursive: true });
  fs.writeFileSync(
    path.join(desktop.home, '.config/mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=vev-test-handler.desktop\n`).join('')}`,
  );
  return () => (fs.existsSync(notes) ? fs.readFileSync(notes, 'utf8').split('\n').filter(Boolean) : []);
}

/**
 * A WAV file as the recorder writes them (16 kHz mono 16-bit PCM) of `samples` samples; `sample(i)`
 * gives each one (silence without it).
 */
export function wavFile(samples, sample = null) {
  const b = Buffer.alloc(44 + samples * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + samples * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(16000, 24);
  b.writeUInt32LE(32000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(samples * 2, 40);
  if (sample) for (let i = 0; i < samples; i++) b.writeInt16LE(sample(i), 44 + i * 2);
  return b;
}
