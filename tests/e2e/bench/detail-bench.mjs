// Opening a recording kept on this device on its detail screen: a one-hour WAV (16 kHz mono 16-bit)
// with 10,000 transcript segments against a one-minute WAV with 167 segments (the same density),
// measured in the same run. Figures: the time from the navigation to the paint of the transcript
// card (its preview), then from pressing it to the paint of the full transcript with its last
// segment, and the growth of the app's PSS (host and web engine
// processes) over the opening, peak above the figure just before it. Median of BENCH_RUNS
// (default 3), the two sizes taking turns after a warm-up round that is not counted. The ratios are what to compare between runs.
// Run: node tests/e2e/bench/detail-bench.mjs  (needs build/test/vevuriviru)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { addRecording } from '../../../devserver/routes/seed.mjs';
import { APP, waitFor, wavFile } from '../harness.mjs';
import { signInWithSession, standInSession, startWorld } from '../session.mjs';
import { pidOf, pss } from './memory.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const EMAIL = 'bench@example.com';
const SIZES = [
  { name: 'minute', seconds: 60, segments: 167 },
  { name: 'hour', seconds: 3600, segments: 10_000 },
];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function transcriptOf(seconds, count) {
  const step = seconds / count;
  const segments = Array.from({ length: count }, (_, i) => ({
    start: i * step,
    end: (i + 1) * step,
    speaker: i % 3 === 0 ? 'A' : 'B',
    text: `Segment ${i} of the meeting, with a few ordinary words in it.`,
  }));
  return { segments, summary: 'A long meeting.', action_items: ['Read the notes'], is_refined: true };
}

const world = await startWorld({ keyring: false });
const { desktop, server, app, page } = world;
const rows = [];
try {
  await app.driver.manage().setTimeouts({ script: 330000 });
  const { token, user } = await standInSession(server, EMAIL, { name: 'Bench', tandc: true });
  await signInWithSession(app, { token, user });
  const pid = pidOf(fs.realpathSync(APP), desktop);

  const root = path.join(desktop.home, 'Downloads', 'VevurIviru', String(user.id));
  const files = {};
  for (const size of SIZES) {
    const folder = path.join(root, `bench-${size.name}`);
    fs.mkdirSync(folder, { recursive: true });
    files[size.name] = { audio: path.join(folder, 'recording.wav'), transcript: path.join(folder, 'transcript.json') };
    // Low noise rather than silence, so that nothing can take the audio for empty.
    fs.writeFileSync(files[size.name].audio, wavFile(size.seconds * 16000, (i) => ((i * 7919) % 64) - 32));
    fs.writeFileSync(files[size.name].transcript, JSON.stringify(transcriptOf(size.seconds, size.segments)));
  }

  /** Runs `work` while a separate process samples the app's PSS every 100 ms; answers the peak. */
  async function peakDuring(work) {
    const sampler = spawn(process.execPath, [path.join(import.meta.dirname, 'pss-sampler.mjs'), String(pid)], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    sampler.stdout.on('data', (d) => (out += d));
    const exited = new Promise((resolve) => sampler.on('exit', resolve));
    let result;
    try {
      result = await work();
    } finally {
      sampler.stdin.end();
      await exited;
    }
    return { result, peak: Number(out) };
  }

  const figures = Object.fromEntries(SIZES.map((s) => [s.name, { ms: [], sheet: [], growth: [] }]));
  // Run 0 warms the page's code up and is not counted.
  for (let run = 0; run <= RUNS; run++) {
    for (const size of SIZES) {
      // A new id each time: nothing of an earlier opening is in the page's cache.
      const id = `bench-${size.name}-${run}`;
      addRecording(server.ctx, EMAIL, {
        place: 'local',
        row: { id, file_name: `Bench ${size.name}`, duration: size.seconds, file_url: files[size.name].audio, transcript_location: files[size.name].transcript, source_platform: 'linux' },
      });
      await page.go('#/');
      await waitFor(() => app.eval('main', () => !document.querySelector('[data-testid="transcript-card"]') && !document.body.textContent.includes('Segment 0 of the meeting')), { what: 'the last screen gone' });
      await new Promise((r) => setTimeout(r, 1500));
      const before = pss(pid);
      const last = `Segment ${size.segments - 1} of the meeting`;
      const { result, peak } = await peakDuring(() =>
        app.eval(
          'main',
          async (hash, last) => {
            const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const until = (ok) =>
              new Promise((resolve, reject) => {
                const t = performance.now();
                const poll = () => (ok() ? frames().then(resolve) : performance.now() - t > 300000 ? reject(new Error('not shown')) : requestAnimationFrame(poll));
                poll();
              });
            const card = () => document.querySelector('[data-testid="transcript-card"]');
            const t0 = performance.now();
            location.hash = hash;
            await until(() => card()?.textContent?.includes('View Full Transcript'));
            const cardMs = performance.now() - t0;
            const t1 = performance.now();
            card().querySelector('button.w-full').click();
            await until(() => document.body.textContent.includes(last));
            return { cardMs, sheetMs: performance.now() - t1 };
          },
          `#/recordings/${id}`,
          last,
        ),
      );
      if (run > 0) {
        figures[size.name].ms.push(result.cardMs);
        figures[size.name].sheet.push(result.sheetMs);
        figures[size.name].growth.push(peak - before);
      }
      console.error(`[bench] ${size.name} ${run === 0 ? 'warm-up' : `run ${run}`}: card ${result.cardMs.toFixed(0)} ms, full transcript ${result.sheetMs.toFixed(0)} ms, PSS +${(peak - before).toFixed(1)} MiB`);
    }
  }
  for (const size of SIZES) rows.push({ ...size, ms: median(figures[size.name].ms), sheet: median(figures[size.name].sheet), growth: median(figures[size.name].growth) });
} finally {
  await world.stop();
}

const [small, big] = rows;
console.log(`detail screen of a recording kept on this device, median of ${RUNS} runs`);
for (const r of rows) console.log(`${r.name.padEnd(6)} ${String(r.seconds).padStart(5)} s, ${String(r.segments).padStart(6)} segments: transcript card ${r.ms.toFixed(0)} ms, full transcript opened ${r.sheet.toFixed(0)} ms, PSS growth ${r.growth.toFixed(1)} MiB`);
console.log(`ratio hour / minute: transcript card ${(big.ms / small.ms).toFixed(1)}, full transcript ${(big.sheet / small.sheet).toFixed(1)}, PSS growth ${(big.growth / Math.max(small.growth, 0.1)).toFixed(1)}`);
