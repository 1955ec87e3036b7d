// Shell figures, each against a reference measured in the same run (machines here are noisy, so
// the ratios are what to compare between runs, not the absolute times):
// - launch to first contentful paint of `main`, against WebKitGTK's own MiniBrowser showing a small
//   static page over loopback HTTP (the engine's own floor). Both are started directly, without
//   WebDriver; each page reports its paint as a wall-clock time (the app's test build on standard
//   output, the static page by a POST to the loopback server), set against the launch time. The
//   desktop's keyring runs already, as on a user's desktop (the app reads the session from it at
//   start, showing its start screen meanwhile);
// - PSS of the whole app (host and web-engine processes), signed in on Home with both windows, after
//   10 s idle, against MiniBrowser showing the static page in two windows;
// - page-to-native raw request bodies and native-to-page answer bodies through the app's call
//   transport, against a POST and a GET of the same bytes from the engine to a loopback HTTP server.
//   The reference runs in MiniBrowser's page, served by that server: the app's own page may not
//   reach it (its Content-Security-Policy is the shipped one in test builds too).
// - small calls: round trips of a 100-byte raw request body and of a 100-byte answer, in calls per
//   second, against a POST and a GET of 100 bytes over loopback HTTP (a fast path for large bodies
//   must not slow these down).
// BENCH_ONLY=throughput runs only the transfer and small-call figures (no paint or memory, no sign-in).
// BENCH_APP_ENV="NAME=value ..." reaches the app's processes only (to measure a lever of the engine,
// e.g. WEBKIT_DISABLE_COMPOSITING_MODE=1, without changing the reference).
// BENCH_SHOTS=DIR keeps screenshots of the login screen and Home from the first run (to compare a
// rendering change against the build before it: node tests/e2e/bench/compare-shots.mjs A B). They
// are taken from the X server (xwd of the main window, then xwdtopnm and pnmtopng: Debian's x11-apps
// and netpbm), since the engine's own snapshot of Home never answers.
// BENCH_STARTUP_ONLY=1 measures only the launch pairs (quicker, for work on the start-up).
// Run: node tests/e2e/bench/shell-bench.mjs  (needs build/test/vevuriviru and web/dist)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

import { APP, freePort, pageOf, sleep, waitFor, xWindows } from '../harness.mjs';
import { signInByHook, startWorld } from '../session.mjs';
import { BENCH_APP_ENV } from './app-env.mjs';
import { describeProcesses, pidOf, pss } from './memory.mjs';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const ONLY_THROUGHPUT = process.env.BENCH_ONLY === 'throughput';
const SHOTS = process.env.BENCH_SHOTS;
const STARTUP_ONLY = Boolean(process.env.BENCH_STARTUP_ONLY);
const IDLE_MS = 10_000;
const step = (what) => process.env.BENCH_VERBOSE && console.error(`[${new Date().toISOString().slice(11, 23)}] ${what}`);
const APP_ENV = BENCH_APP_ENV;
const MB = 1_000_000;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// The reference page reports its first contentful paint the same way the app's test build does,
// as performance.timeOrigin + the paint's start time.
const STATIC_PAGE = `<!doctype html><html><head><title>reference</title><script>
  new PerformanceObserver((list) => {
    const e = list.getEntriesByName('first-contentful-paint')[0];
    if (e) fetch('/paint', { method: 'POST', body: String(performance.timeOrigin + e.startTime) });
  }).observe({ type: 'paint', buffered: true });
</script></head><body><h1>Sign In</h1><p>A static page.</p></body></html>`;

// Serves the static page, answers GET /bytes/N with N bytes, swallows POST bodies (the throughput
// reference) and takes the static page's paint reports.
async function startStaticServer() {
  const paints = [];
  const server = http.createServer((req, res) => {
    if (req.method === 'GET' && req.url.startsWith('/bytes/')) {
      const n = Number(req.url.slice('/bytes/'.length));
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': n });
      res.end(Buffer.alloc(n, 7));
      return;
    }
    if (req.method === 'POST') {
      const parts = [];
      req.on('data', (c) => req.url === '/paint' && parts.push(c));
      req.on('end', () => {
        if (req.url === '/paint') paints.push(Number(Buffer.concat(parts).toString()));
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end('{}');
      });
      return;
    }
    if (req.url === '/static.html') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(STATIC_PAGE);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, paints, url: `http://127.0.0.1:${server.address().port}` };
}

async function stopGroup(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  const kill = (sig) => {
    try {
      process.kill(-child.pid, sig);
    } catch {
      /* gone */
    }
  };
  kill('SIGTERM');
  const timer = setTimeout(() => kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

/** Launch to first contentful paint, in ms, without WebDriver: `paintAt` resolves to the paint's wall-clock time. */
async function launchToPaint(desktop, binary, args, env, paintAt) {
  const started = Date.now();
  const child = spawn(binary, args, { env: { ...desktop.env, ...env }, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    return (await paintAt(child)) - started;
  } finally {
    await stopGroup(child);
  }
}

function appPaint(child) {
  return new Promise((resolve, reject) => {
    let buf = '';
    const timer = setTimeout(() => reject(new Error('the app reported no paint of main')), 60_000);
    const onData = (d) => {
      buf += d.toString();
      const m = buf.match(/\[bench\] first-contentful-paint main (\d+(?:\.\d+)?)/);
      if (m) clearTimeout(timer), resolve(Number(m[1]));
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
  });
}

async function miniSession(desktop) {
  const port = await freePort();
  const wd = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { detached: true, stdio: 'ignore', env: desktop.env });
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok);
  const driver = await WebDriver.createSession(
    new Executor(new HttpClient(`http://127.0.0.1:${port}`)),
    new Capabilities({ 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } }),
  );
  await driver.manage().setTimeouts({ script: 120000 });
  return {
    driver,
    async quit() {
      await driver.quit().catch(() => {});
      await stopGroup(wd);
    },
  };
}

// Page to native: `mb` MB as raw request bodies of at most 10 MB each (one body with `whole`); `target` 'ipc' is the app's
// call transport, anything else a URL to POST to.
const UPLOAD = `const [target, mb, done] = arguments; const whole = arguments.length > 3 && arguments[2];
  const cb = arguments[arguments.length - 1];
  const piece = (whole ? mb : Math.min(mb, 10)) * 1e6; const b = new Uint8Array(piece); for (let i = 0; i < b.length; i++) b[i] = i & 255;
  const rounds = Math.ceil(mb * 1e6 / piece); const t0 = performance.now();
  (async () => {
    for (let i = 0; i < rounds; i++) {
      if (target === 'ipc') await window.__TEST_SHELL__.invoke('plugin:test|sink', b, { headers: { 'x-bench': '1' } });
      else await fetch(target, { method: 'POST', body: b, headers: { 'Content-Type': 'application/octet-stream' } }).then((r) => r.json());
    }
    return (rounds * piece) / 1e6 / ((performance.now() - t0) / 1000);
  })().then(cb, () => cb(null));`;

// Native to page: one answer of `mb` MB; 'answer' is the app's call transport, 'channel' the same
// bytes as 1 MiB channel messages, anything else a URL to GET.
const DOWNLOAD = `const [target, mb, done] = arguments; const total = mb * 1e6; const t0 = performance.now();
  const s = window.__TEST_SHELL__; const rate = () => mb / ((performance.now() - t0) / 1000);
  if (target === 'answer') s.invoke('plugin:test|bytes_answer', { total }).then(() => done(rate()), () => done(null));
  else if (target === 'channel') { let got = 0;
    const ch = new s.Channel((m) => { got += m.byteLength; if (got >= total) done(rate()); });
    s.invoke('plugin:test|channel_bytes', { channel: ch, total, chunk: 1024 * 1024 }); }
  else fetch(target).then((r) => r.arrayBuffer()).then(() => done(rate()), () => done(null));`;

// Small calls: `n` round trips, one after the other, in calls per second. `kind` 'up' sends 100
// bytes and takes a short answer; 'down' asks for a 100-byte answer. `base` is the loopback
// server's address for the reference, or null for the app's call transport.
const SMALL = `const [base, kind, n, done] = arguments; const b = new Uint8Array(100).fill(3); const s = window.__TEST_SHELL__;
  const once = base === null
    ? (kind === 'up' ? () => s.invoke('plugin:test|sink', b) : () => s.invoke('plugin:test|bytes_answer', { total: 100 }))
    : (kind === 'up' ? () => fetch(base + '/sink', { method: 'POST', body: b }).then((r) => r.json())
                     : () => fetch(base + '/bytes/100').then((r) => r.arrayBuffer()));
  (async () => {
    for (let i = 0; i < 20; i++) await once();
    const t0 = performance.now();
    for (let i = 0; i < n; i++) await once();
    return n / ((performance.now() - t0) / 1000);
  })().then(done, () => done(null));`;
const SMALL_CALLS = 500;

// Whole files between page and disk: fs.writeFile then fs.readFile of `mb` MB (the reference is a
// POST and a GET of the same bytes).
const FILE_RW = `const [file, mb, done] = arguments; const fs = window.__TEST_SHELL__.fs;
  const b = new Uint8Array(mb * 1e6).fill(7);
  (async () => {
    let t0 = performance.now(); await fs.writeFile(file, b); const w = mb / ((performance.now() - t0) / 1000);
    t0 = performance.now(); const back = await fs.readFile(file); const r = mb / ((performance.now() - t0) / 1000);
    await fs.remove(file);
    return back.byteLength === b.length ? [w, r] : null;
  })().then(done, () => done(null));`;
const FILE_MB = 115;

const rate = async (driver, script, target, mb, ...more) => (await driver.executeAsyncScript(script, target, mb, ...more)) ?? NaN;
const small = async (driver, base) => ({
  smallUp: (await driver.executeAsyncScript(SMALL, base, 'up', SMALL_CALLS)) ?? NaN,
  smallDown: (await driver.executeAsyncScript(SMALL, base, 'down', SMALL_CALLS)) ?? NaN,
});

async function signedInApp(run) {
  const app = await world.launch({ extraEnv: APP_ENV });
  const page = pageOf(app);
  const email = `bench${run}@example.com`;
  const signIn = await signInByHook(app, world.server, email);
  await page.waitForHash('#/login');
  if (SHOTS && run === 0) await shot(app, 'login');
  await signIn();
  await page.go('#/');
  return app;
}

async function shot(app, name) {
  step(`screenshot ${name}`);
  // Let fonts settle and two frames pass.
  await app.eval('main', () => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
  await sleep(500);
  // The main window is the largest of the app's windows (the floating widget is the other).
  const [main] = xWindows(desktop)
    .filter((w) => w.title === 'VevurIviru')
    .sort((x, y) => y.width * y.height - x.width * x.height);
  if (!main) return console.log(`no screenshot of ${name}: the main window is not on the display`);
  const pipe = (cmd, args, input) => execFileSync(cmd, args, { input, maxBuffer: 1 << 28, stdio: ['pipe', 'pipe', 'ignore'] });
  const xwd = pipe('xwd', ['-id', main.id, '-display', desktop.display, '-silent']);
  fs.mkdirSync(SHOTS, { recursive: true });
  fs.writeFileSync(path.join(SHOTS, `${name}.png`), pipe('pnmtopng', [], pipe('xwdtopnm', [], xwd)));
}

// A timed-out or interrupted run still ends its children (the harness ends them on exit).
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => process.exit(130));

// A user's desktop has its keyring running; the app reads the session from it at start.
const world = await startWorld({ launch: false });
const { desktop } = world;
const web = await startStaticServer();
const SIZES = [10, 100];
const rows = { paint: [], pss: [] };
const pairs = Object.fromEntries(
  [...SIZES.flatMap((mb) => [`up${mb}`, `down${mb}`]), 'smallUp', 'smallDown', 'channel', 'writeFile', 'readFile'].map((k) => [k, []]),
);
try {
  for (let i = 0; i < RUNS; i++) {
    let appMs = NaN;
    let miniMs = NaN;
    if (!ONLY_THROUGHPUT) {
      step('app launch');
      appMs = await launchToPaint(desktop, APP, [], APP_ENV, appPaint);
      const before = web.paints.length;
      miniMs = await launchToPaint(desktop, MINIBROWSER, [`${web.url}/static.html`], {}, () =>
        waitFor(() => web.paints[before], { what: "the static page's paint", timeout: 60_000, interval: 10 }),
      );
    }
    rows.paint.push([appMs, miniMs]);
    if (STARTUP_ONLY) {
      console.log(`run ${i + 1}: paint ${appMs.toFixed(0)} vs ${miniMs.toFixed(0)} ms`);
      continue;
    }

    step('signed-in app');
    const app = ONLY_THROUGHPUT ? await world.launch({ extraEnv: APP_ENV }) : await signedInApp(i);
    let appPss = NaN;
    if (!ONLY_THROUGHPUT) {
      step('idle app');
      await sleep(IDLE_MS);
      const appPid = pidOf(fs.realpathSync(APP), desktop);
      appPss = pss(appPid);
      console.log(`  app on Home, by process (PSS, MiB): ${describeProcesses(appPid)}`);
    }
    if (SHOTS && i === 0) await shot(app, 'home');
    step('app throughput');
    const ours = {};
    await app.use('main');
    for (const mb of SIZES) {
      ours[`up${mb}`] = await rate(app.driver, UPLOAD, 'ipc', mb);
      ours[`down${mb}`] = await rate(app.driver, DOWNLOAD, 'answer', mb);
    }
    Object.assign(ours, await small(app.driver, null));
    ours.channel = await rate(app.driver, DOWNLOAD, 'channel', 32);
    [ours.writeFile, ours.readFile] = (await app.driver.executeAsyncScript(FILE_RW, path.join(desktop.home, 'bench.bin'), FILE_MB)) ?? [NaN, NaN];
    step('app quit');
    await app.quit();

    step('MiniBrowser session');
    const m = await miniSession(desktop);
    await m.driver.get(`${web.url}/static.html`);
    let miniPss = NaN;
    if (!ONLY_THROUGHPUT) {
      await m.driver.switchTo().newWindow('window');
      await m.driver.get(`${web.url}/static.html`);
      await sleep(IDLE_MS);
      const miniPid = pidOf(MINIBROWSER, desktop);
      miniPss = pss(miniPid);
      console.log(`  reference, by process (PSS, MiB): ${describeProcesses(miniPid)}`);
    }
    step('MiniBrowser throughput');
    const ref = {};
    for (const mb of SIZES) {
      ref[`up${mb}`] = await rate(m.driver, UPLOAD, `${web.url}/sink`, mb);
      ref[`down${mb}`] = await rate(m.driver, DOWNLOAD, `${web.url}/bytes/${mb * MB}`, mb);
    }
    Object.assign(ref, await small(m.driver, web.url));
    ref.channel = await rate(m.driver, DOWNLOAD, `${web.url}/bytes/${32 * MB}`, 32);
    ref.writeFile = await rate(m.driver, UPLOAD, `${web.url}/sink`, FILE_MB, true);
    ref.readFile = await rate(m.driver, DOWNLOAD, `${web.url}/bytes/${FILE_MB * MB}`, FILE_MB);
    step('MiniBrowser quit');
    await m.quit();

    rows.pss.push([appPss, miniPss]);
    for (const k of Object.keys(pairs)) pairs[k].push([ours[k], ref[k]]);
    console.log(
      `run ${i + 1}: paint ${appMs.toFixed(0)} vs ${miniMs.toFixed(0)} ms; PSS ${appPss.toFixed(1)} vs ${miniPss.toFixed(1)} MiB; ` +
        Object.entries(pairs)
          .map(([k, xs]) => `${k} ${xs.at(-1)[0].toFixed(0)} vs ${xs.at(-1)[1].toFixed(0)} ${k.startsWith('small') ? 'calls/s' : 'MB/s'}`)
          .join('; '),
    );
  }
  const line = (name, unit, xs) =>
    console.log(
      `${name}: app ${median(xs.map((x) => x[0])).toFixed(1)} ${unit}, reference ${median(xs.map((x) => x[1])).toFixed(1)} ${unit}, ratio (median of pairs) ${median(xs.map((x) => x[0] / x[1])).toFixed(2)}`,
    );
  console.log(`\nmedians over ${RUNS} runs`);
  if (!ONLY_THROUGHPUT) line('launch to first contentful paint of main, no WebDriver (reference: MiniBrowser, a static page)', 'ms', rows.paint);
  if (!STARTUP_ONLY) {
    if (!ONLY_THROUGHPUT) {
      line(`PSS signed in on Home, both windows, ${IDLE_MS / 1000} s idle (reference: MiniBrowser, a static page in two windows)`, 'MiB', rows.pss);
    }
    for (const mb of SIZES) {
      line(`raw request body page to native, ${mb} MB (reference: POST to a loopback HTTP server)`, 'MB/s', pairs[`up${mb}`]);
      line(`answer body native to page, ${mb} MB (reference: GET from a loopback HTTP server)`, 'MB/s', pairs[`down${mb}`]);
    }
    line('small call, 100-byte raw request body (reference: POST of 100 bytes to a loopback HTTP server)', 'calls/s', pairs.smallUp);
    line('small call, 100-byte answer (reference: GET of 100 bytes from a loopback HTTP server)', 'calls/s', pairs.smallDown);
    line('channel messages native to page, 32 MB (reference: GET from a loopback HTTP server)', 'MB/s', pairs.channel);
    line(`fs.writeFile, ${FILE_MB} MB (reference: POST to a loopback HTTP server)`, 'MB/s', pairs.writeFile);
    line(`fs.readFile, ${FILE_MB} MB (reference: GET from a loopback HTTP server)`, 'MB/s', pairs.readFile);
  }
} finally {
  web.server.close();
  await world.stop();
}
