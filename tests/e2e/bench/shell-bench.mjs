// Shell figures, each against a reference measured in the same run (machines here are noisy, so
// the ratios are what to compare between runs, not the absolute times):
// - start to first contentful paint of `main`, against WebKitGTK's own MiniBrowser showing a small
//   static page over loopback HTTP (the engine's own floor), both launched through WebKitWebDriver;
// - PSS of the whole app (host and web-engine processes) with both windows idle, against MiniBrowser
//   with that page;
// - page-to-native raw-body throughput through the app's call transport, against a POST of the same
//   bytes from the same page to a loopback HTTP server.
// A reference the page may not reach (the app's Content-Security-Policy may refuse the loopback
// server) prints as NaN instead of stopping the run.
// Run: node tests/e2e/bench/shell-bench.mjs  (needs build/test/vevuriviru and web/dist)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

import { APP, freePort, sleep, startDesktop, waitFor } from '../harness.mjs';
import { pidOf, pss } from './memory.mjs';
import { spawn } from 'node:child_process';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DIST = path.resolve(import.meta.dirname, '../../../web/dist');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// Serves web/dist and swallows POST bodies (the throughput reference), with CORS for the app.
async function startStaticServer() {
  const server = http.createServer((req, res) => {
    const cors = { 'Access-Control-Allow-Origin': req.headers.origin ?? '*', 'Access-Control-Allow-Headers': '*' };
    if (req.method === 'OPTIONS') return res.writeHead(204, cors), res.end();
    if (req.method === 'GET' && req.url.startsWith('/bytes/')) {
      const n = Number(req.url.slice('/bytes/'.length));
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': n, ...cors });
      res.end(Buffer.alloc(n, 7));
      return;
    }
    if (req.method === 'POST') {
      let n = 0;
      req.on('data', (c) => (n += c.length));
      req.on('end', () => {
        res.writeHead(200, { 'Content-Type': 'application/json', ...cors });
        res.end(JSON.stringify({ length: n }));
      });
      return;
    }
    if (req.url === '/static.html') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><html><head><title>reference</title></head><body><h1>Sign In</h1><p>A static page.</p></body></html>');
      return;
    }
    const p = path.join(DIST, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = p.endsWith('/') ? path.join(p, 'index.html') : p;
    if (!file.startsWith(DIST) || !fs.existsSync(file)) return res.writeHead(404), res.end();
    const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : file.endsWith('.html') ? 'text/html' : 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}

async function session(desktop, binary, args) {
  const port = await freePort();
  const wd = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { detached: true, stdio: 'ignore', env: desktop.env });
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok);
  const started = Date.now();
  const driver = await WebDriver.createSession(
    new Executor(new HttpClient(`http://127.0.0.1:${port}`)),
    new Capabilities({ 'webkitgtk:browserOptions': { binary, args } }),
  );
  await driver.manage().setTimeouts({ script: 120000 });
  return {
    driver,
    started,
    async quit() {
      await driver.quit().catch(() => {});
      try {
        process.kill(-wd.pid, 'SIGKILL');
      } catch {
        /* gone */
      }
    },
  };
}

const FCP = `const done = arguments[0];
  const read = () => { const e = performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByType('paint')[0];
    if (e) done(performance.timeOrigin + e.startTime); else setTimeout(read, 5); };
  read();`;

async function firstPaint(desktop, kind, url) {
  const s = kind === 'app' ? await session(desktop, APP, ['--automation']) : await session(desktop, MINIBROWSER, ['--automation']);
  if (kind === 'app') {
    await waitFor(async () => {
      for (const h of await s.driver.getAllWindowHandles()) {
        await s.driver.switchTo().window(h);
        if ((await s.driver.executeScript('return window.__SHELL_META__ && window.__SHELL_META__.label')) === 'main') return true;
      }
      return false;
    }, { what: 'the main window' });
  } else {
    await s.driver.get(url);
  }
  const paint = await s.driver.executeAsyncScript(FCP);
  return { ms: paint - s.started, s };
}

async function throughput(driver, target, mb) {
  return (await driver.executeAsyncScript(
    `const [target, mb, done] = arguments;
     const b = new Uint8Array(10 * 1024 * 1024); for (let i = 0; i < b.length; i++) b[i] = i & 255;
     const rounds = Math.ceil(mb / 10); const t0 = performance.now();
     (async () => {
       for (let i = 0; i < rounds; i++) {
         if (target === 'ipc') await window.__TEST_SHELL__.invoke('plugin:test|echo', b, { headers: { 'x-bench': '1' } });
         else await fetch(target, { method: 'POST', body: b, headers: { 'Content-Type': 'application/octet-stream' } }).then((r) => r.json());
       }
       return (rounds * 10) / ((performance.now() - t0) / 1000);
     })().then(done, () => done(null));`,
    target,
    mb,
  )) ?? NaN;
}

// Native to page: a 32 MiB answer body, and the same bytes as 1 MiB channel messages, against a
// download of 32 MiB from the loopback HTTP server.
async function download(driver, target) {
  return (await driver.executeAsyncScript(
    `const [target, done] = arguments; const total = 32 * 1024 * 1024; const t0 = performance.now();
     const s = window.__TEST_SHELL__;
     const rate = () => 32 / ((performance.now() - t0) / 1000);
     if (target === 'answer') s.invoke('plugin:test|bytes_answer', { total }).then(() => done(rate()));
     else if (target === 'channel') { let got = 0;
       const ch = new s.Channel((m) => { got += m.byteLength; if (got >= total) done(rate()); });
       s.invoke('plugin:test|channel_bytes', { channel: ch, total, chunk: 1024 * 1024 }); }
     else fetch(target).then((r) => r.arrayBuffer()).then(() => done(rate()), () => done(null));`,
    target,
  )) ?? NaN;
}

const desktop = await startDesktop();
const web = await startStaticServer();
const rows = { paint: [], pss: [], tput: [], answer: [], channel: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    const a = await firstPaint(desktop, 'app');
    await sleep(1500);
    const appPss = pss(pidOf(fs.realpathSync(APP), desktop));
    const ipc = await throughput(a.s.driver, 'ipc', 100);
    const httpRef = await throughput(a.s.driver, `${web.url}/sink`, 100);
    const answer = await download(a.s.driver, 'answer');
    const channel = await download(a.s.driver, 'channel');
    const downRef = await download(a.s.driver, `${web.url}/bytes/${32 * 1024 * 1024}`);
    rows.answer.push([answer, downRef]);
    rows.channel.push([channel, downRef]);
    await a.s.quit();
    const m = await firstPaint(desktop, 'mini', `${web.url}/static.html`);
    await sleep(1500);
    const miniPss = pss(pidOf(MINIBROWSER, desktop));
    await m.s.quit();
    rows.paint.push([a.ms, m.ms]);
    rows.pss.push([appPss, miniPss]);
    rows.tput.push([ipc, httpRef]);
    console.log(`run ${i + 1}: paint ${a.ms.toFixed(0)} vs ${m.ms.toFixed(0)} ms; PSS ${appPss.toFixed(1)} vs ${miniPss.toFixed(1)} MiB; body ${ipc.toFixed(0)} vs ${httpRef.toFixed(0)} MB/s`);
  }
  const line = (name, unit, xs) =>
    console.log(
      `${name}: app ${median(xs.map((x) => x[0])).toFixed(1)} ${unit}, reference ${median(xs.map((x) => x[1])).toFixed(1)} ${unit}, ratio (median of pairs) ${median(xs.map((x) => x[0] / x[1])).toFixed(2)}`,
    );
  console.log(`\nmedians over ${RUNS} runs`);
  line('start to first contentful paint of main (reference: MiniBrowser, a static page)', 'ms', rows.paint);
  line('PSS, both windows idle (reference: MiniBrowser, a static page)', 'MiB', rows.pss);
  line('raw body page to native (reference: POST to a loopback HTTP server)', 'MB/s', rows.tput);
  line('answer body native to page (reference: GET from a loopback HTTP server)', 'MB/s', rows.answer);
  line('channel messages native to page (reference: GET from a loopback HTTP server)', 'MB/s', rows.channel);
} finally {
  web.server.close();
  await desktop.stop();
}
