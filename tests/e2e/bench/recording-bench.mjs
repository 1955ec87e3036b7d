// The memory a recording costs: an hour of audio (36,000 frames of 100 ms) fed as fast as the page
// takes it by the test build's scripted engine, the live socket open to the stand-in. The figure is
// (PSS of the app's process tree - PSS before the recording) / the hour's raw audio, 115,200,000 B
// (goal: at most 1.1): while recording (socket drained), in review, the peak while saving and after
// it. The reference, the idle app, is measured in the same run.
// Run: node tests/e2e/bench/recording-bench.mjs  (needs build/test/vevuriviru)
import fs from 'node:fs';

import { APP, sleep, waitFor } from '../harness.mjs';
import { signInWithSession, standInSession, startWorld } from '../session.mjs';
import { anonPss, describeProcesses, pidOf, pssByProcess, steadyPss } from './memory.mjs';

const FRAMES = Number(process.env.BENCH_FRAMES ?? 36_000);
const RAW_BYTES = FRAMES * 3_200;
const BATCH = 300;

/** Where the bytes are: each process's PSS now, after a phase's reading; and the processes' own
 *  (anonymous) memory then, which the shared libraries' shares, moved by other programs on the
 *  machine, leave out. */
const perProcess = [];
const own = {};
function noteProcesses(phase, pid) {
  perProcess.push(`  ${phase}: ${describeProcesses(pid)}`);
  own[phase] = anonPss(pid);
}

const world = await startWorld({ keyring: false });
const { desktop, server, app } = world;
try {
  await signInWithSession(app, await standInSession(server, 'bench@example.com', { name: 'Bench', tandc: true }));
  const pid = pidOf(fs.realpathSync(APP), desktop);
  const idle = await steadyPss(pid);
  noteProcesses('idle', pid);

  await app.eval('main', async () => {
    window.__bench = window.__TEST_RECORDER__.createScriptedRecorder();
    await window.__bench.controller.start();
  });
  const started = Date.now();
  for (let fed = 0; fed < FRAMES; fed += BATCH) {
    await app.eval('main', (n) => window.__bench.engine.feed(n), Math.min(BATCH, FRAMES - fed));
  }
  const conn = () => server.streaming.connections.at(-1);
  await waitFor(() => conn()?.frames === FRAMES, { what: 'the socket drained', timeout: 300_000, interval: 250 });
  const fedSeconds = (Date.now() - started) / 1000;
  const recording = await steadyPss(pid);
  noteProcesses('recording', pid);

  await app.eval('main', () => window.__bench.controller.stop());
  const review = await steadyPss(pid);
  noteProcesses('review', pid);

  // The peak from the save's start until the server has the recording (or two minutes pass).
  await app.eval('main', () => window.__bench.controller.saveInBackground('Benchmark'));
  let saving = review;
  const peaks = new Map();
  const until = Date.now() + 120_000;
  const registration = () => server.log.find((e) => e.method === 'POST' && /^\/api\/database\/(cloud\/)?upload$/.test(e.path));
  const registered = () => registration() !== undefined;
  while (Date.now() < until && !registered()) {
    const now = pssByProcess(pid);
    saving = Math.max(saving, now.reduce((sum, p) => sum + p.mib, 0));
    for (const p of now) {
      const was = peaks.get(`${p.name} ${p.pid}`) ?? { mib: 0, anonMib: 0 };
      peaks.set(`${p.name} ${p.pid}`, { mib: Math.max(was.mib, p.mib), anonMib: Math.max(was.anonMib, p.anonMib) });
    }
    await sleep(100);
  }
  perProcess.push(`  saving (each process's own peak): ${[...peaks].sort((a, b) => b[1].mib - a[1].mib).map(([k, v]) => `${k}: ${v.mib.toFixed(1)} (anon ${v.anonMib.toFixed(1)})`).join(', ')}`);
  const after = await steadyPss(pid);
  noteProcesses('after the save', pid);

  const ratio = (mib) => ((mib - idle) * 1024 * 1024) / RAW_BYTES;
  console.log(`${FRAMES} frames (${(RAW_BYTES / 1e6).toFixed(1)} MB raw) fed and drained in ${fedSeconds.toFixed(1)} s`);
  console.log(`PSS idle (reference): ${idle.toFixed(1)} MiB`);
  console.log(`recording, socket drained: ${recording.toFixed(1)} MiB, ${ratio(recording).toFixed(2)}x the raw audio (goal <= 1.10)`);
  console.log(`in review: ${review.toFixed(1)} MiB, ${ratio(review).toFixed(2)}x`);
  console.log(`peak while saving: ${saving.toFixed(1)} MiB, ${ratio(saving).toFixed(2)}x${registered() ? ` (${registration().path})` : ' (the save did not reach the server in 2 minutes)'}`);
  console.log(`after the save: ${after.toFixed(1)} MiB, ${ratio(after).toFixed(2)}x`);
  const ownRatio = (phase) => `${(((own[phase] - own.idle) * 1024 * 1024) / RAW_BYTES).toFixed(2)}x`;
  console.log(
    `own memory (anonymous PSS) over idle (${own.idle.toFixed(1)} MiB): recording ${ownRatio('recording')}, ` +
      `review ${ownRatio('review')}, after the save ${ownRatio('after the save')}`,
  );
  console.log(`PSS by process (MiB):\n${perProcess.join('\n')}`);
} finally {
  await world.stop();
}
