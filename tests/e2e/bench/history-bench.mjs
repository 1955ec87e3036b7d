// The history list's first render with 1,000 cached rows (from the navigation to the last card
// painted) against a plain list of the same rows' texts in the same window (the test build's
// "/bench-plain-list"), median of BENCH_RUNS (default 5); and the existence checks of local rows
// while the list pages in, counted and timed. The ratio is what to compare between runs.
// Run: node tests/e2e/bench/history-bench.mjs  (needs build/test/vevuriviru)
import path from 'node:path';

import { seedUser } from '../../../devserver/routes/account.mjs';
import { seedRecordings } from '../../../devserver/routes/seed.mjs';
import { waitFor } from '../harness.mjs';
import { signInWithSession, standInSession, startWorld } from '../session.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const ROWS = Number(process.env.BENCH_ROWS ?? 1000);
const EMAIL = 'bench@example.com';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const world = await startWorld({ keyring: false });
const { desktop, server, app } = world;
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  seedUser(server.ctx, EMAIL, { name: 'Bench', tandc: true });
  const rows = seedRecordings(server.ctx, EMAIL, ROWS);
  const { token, user } = await standInSession(server, EMAIL);
  // The local rows name files inside this user's recordings folder (not there), so that every
  // check asks the native side rather than stopping at the path's text.
  const root = path.join(desktop.home, 'Downloads', 'VevurIviru', String(user.id));
  for (const row of rows.filter((r) => r.file_location === 'local')) {
    const kept = server.ctx.state.library.recordings.get(row.id).row;
    kept.transcript_location = path.join(root, row.id, 'transcript.json');
  }
  await signInWithSession(app, { token, user });

  // Count and time the page's existence checks (each one a native call) while the list pages in.
  await app.eval('main', () => {
    const checks = (window.__BENCH_CHECKS__ = { count: 0, ms: 0 });
    const original = window.fetch.bind(window);
    window.fetch = async (input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      if (!/fs(%7C|\|)exists/.test(url)) return original(input, init);
      const t0 = performance.now();
      try {
        return await original(input, init);
      } finally {
        checks.count++;
        checks.ms += performance.now() - t0;
      }
    };
    location.hash = '#/history';
  });
  console.error('[bench] paging in the list');
  const pagingStart = Date.now();
  await waitFor(
    async () =>
      app.eval('main', (n) => {
        document.querySelector('[data-testid="page-marker"]')?.scrollIntoView();
        return document.querySelectorAll('[data-testid="recording-row"]').length >= n;
      }, ROWS),
    { what: `${ROWS} rows loaded`, timeout: 300000, interval: 50 },
  );
  const pagingMs = Date.now() - pagingStart;
  await new Promise((r) => setTimeout(r, 1000));
  const checks = await app.eval('main', () => window.__BENCH_CHECKS__);
  const texts = await app.eval('main', () => [...document.querySelectorAll('[data-testid="recording-row"]')].map((r) => r.innerText));

  /** From setting the hash to the paint after the last wanted element exists. */
  const firstRender = (hash, selector, n) =>
    app.eval(
      'main',
      async (hash, selector, n) => {
        location.hash = '#/';
        await new Promise((r) => setTimeout(r, 300));
        const t0 = performance.now();
        location.hash = hash;
        await new Promise((resolve) => {
          const poll = () => (document.querySelectorAll(selector).length >= n ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(poll));
          poll();
        });
        return performance.now() - t0;
      },
      hash,
      selector,
      n,
    );
  await app.eval('main', (rows) => (window.__BENCH_ROWS__ = rows), texts);
  console.error('[bench] measuring');
  const history = [];
  const plain = [];
  for (let run = 0; run < RUNS; run++) {
    history.push(await firstRender('#/history', '[data-testid="recording-row"]', ROWS));
    plain.push(await firstRender('#/bench-plain-list', '[data-testid="bench-row"]', ROWS));
  }
  const h = median(history);
  const p = median(plain);
  console.log(`history first render, ${ROWS} cached rows: median ${h.toFixed(1)} ms over ${RUNS} runs`);
  console.log(`plain list of the same texts:            median ${p.toFixed(1)} ms`);
  console.log(`ratio history / plain: ${(h / p).toFixed(2)}`);
  console.log(`paging in ${ROWS} rows took ${pagingMs} ms; existence checks: ${checks.count}, ${checks.ms.toFixed(1)} ms in total` +
    (checks.count ? `, ${(checks.ms / checks.count).toFixed(2)} ms each` : ''));
} finally {
  await world.stop();
}
