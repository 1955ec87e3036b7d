// The recording screen's animation while recording: the intervals between requestAnimationFrame
// callbacks in `main` over a few seconds of a real recording (a microphone tone from a private
// PulseAudio server, the live transcript's socket open to the stand-in). The reference, measured
// in the same run and the same window, is the same count on Home before the recording starts.
// Prints the median, the 95th percentile and the longest interval, and the share of intervals
// longer than two frames at 60 Hz. BENCH_APP_ENV="NAME=value ..." reaches the app only (to compare
// an engine setting with the build's own).
// Run: node tests/e2e/bench/raf-bench.mjs  (after bash scripts/test.sh; BENCH_RUNS=3)
import { waitFor } from '../harness.mjs';
import { BENCH_APP_ENV } from './app-env.mjs';
import { signInByHook, startWorld } from '../session.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const APP_ENV = BENCH_APP_ENV;

const INTERVALS = (seconds) => {
  const out = [];
  let last = null;
  return new Promise((resolve) => {
    const end = performance.now() + seconds * 1000;
    const tick = (t) => {
      if (last !== null) out.push(t - last);
      last = t;
      if (t < end) requestAnimationFrame(tick);
      else resolve(out);
    };
    requestAnimationFrame(tick);
  });
};

function summary(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s.at(-1), long: s.filter((x) => x > 33.4).length / s.length };
}
const show = (x) =>
  `${x.n} frames, median ${x.median.toFixed(1)} ms, p95 ${x.p95.toFixed(1)} ms, longest ${x.max.toFixed(1)} ms, ${(x.long * 100).toFixed(1)}% over 33 ms`;

// A timed-out or interrupted run still ends its children (the harness ends them on exit).
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => process.exit(130));

const world = await startWorld({ windowManager: true, keyring: false, pulse: { micHz: 440, speakerHz: null }, launch: false });
const { server } = world;
const rows = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const app = await world.launch({ extraEnv: APP_ENV });
    const { page } = world;
    try {
      const email = `raf${i}@example.com`;
      await (await signInByHook(app, server, email))();
      await page.go('#/');
      const home = summary(await app.eval('main', INTERVALS, SECONDS));
      await page.press('Start Recording');
      await page.waitForHash('#/recording');
      await waitFor(async () => (await app.eval('main', () => window.__TEST_RECORDER__.store.getState().status)) === 'recording', {
        what: 'the recorder running',
        timeout: 20000,
      });
      const recording = summary(await app.eval('main', INTERVALS, SECONDS));
      rows.push({ home, recording });
      console.log(`run ${i + 1}: recording screen ${show(recording)}; Home ${show(home)}`);
    } finally {
      await app.quit();
    }
  }
  const med = (key, f) => {
    const s = rows.map((r) => r[key][f]).sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
  };
  console.log(`\nmedians over ${RUNS} runs`);
  for (const f of ['median', 'p95', 'max']) {
    console.log(`rAF interval ${f}: recording screen ${med('recording', f).toFixed(1)} ms, reference (Home) ${med('home', f).toFixed(1)} ms, ratio ${(med('recording', f) / med('home', f)).toFixed(2)}`);
  }
  console.log(`share of intervals over 33 ms: recording screen ${(med('recording', 'long') * 100).toFixed(1)}%, Home ${(med('home', 'long') * 100).toFixed(1)}%`);
} finally {
  await world.stop();
}
