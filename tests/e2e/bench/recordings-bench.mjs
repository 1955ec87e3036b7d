// Saving and reading a one-hour recording (16 kHz mono 16-bit WAV, 115,200,044 bytes) through the
// local recording files of the real app, against `cp` and `cat` of a file of the same size on
// the same disk, measured in the same run. The ratios are what to compare between runs. A read
// also has a second reference: reading the file into fresh memory in another process (the page
// must get its bytes into fresh memory too, which `cat` to /dev/null never does).
// Run: node tests/e2e/bench/recordings-bench.mjs  (needs build/test/vevuriviru)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { startWorld } from '../session.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const BYTES = 44 + 3600 * 16000 * 2;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function timed(cmd) {
  const start = process.hrtime.bigint();
  const r = spawnSync('/bin/sh', ['-c', cmd]);
  if (r.status !== 0) throw new Error(`${cmd} failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const world = await startWorld({ keyring: false, standIn: false });
const { desktop, app } = world;
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  const source = path.join(desktop.root, 'one-hour.wav');
  fs.writeFileSync(source, Buffer.alloc(BYTES, 0x5a));
  const figures = { save: [], read: [], cp: [], cat: [], load: [] };
  for (let run = 0; run < RUNS; run++) {
    const page = await app.eval(
      'main',
      async (n, run) => {
        const s = window.__TEST_STORAGE__.localRecordingStorage;
        const bytes = new Uint8Array(n).fill(0x5a);
        const t0 = performance.now();
        const { audioPath } = await s.saveRecordingFiles({ userId: 'bench', recordingId: `hour-${run}`, audioFileName: 'recording.wav', audioBytes: bytes, content: {} });
        const t1 = performance.now();
        const back = await s.readLocalAudio(audioPath);
        const t2 = performance.now();
        return { save: t1 - t0, read: t2 - t1, size: back.length };
      },
      BYTES,
      run,
    );
    if (page.size !== BYTES) throw new Error(`read back ${page.size} bytes`);
    const copy = path.join(desktop.home, 'Downloads', `copy-${run}.wav`);
    figures.save.push(page.save);
    figures.read.push(page.read);
    figures.cp.push(timed(`cp '${source}' '${copy}' && sync -f '${copy}'`));
    figures.cat.push(timed(`cat '${copy}' > /dev/null`));
    figures.load.push(timed(`${JSON.stringify(process.execPath)} -e 'require("fs").readFileSync(process.argv[1])' '${copy}'`) - timed(`${JSON.stringify(process.execPath)} -e 0`));
  }
  const m = Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, median(v)]));
  console.log(`one-hour WAV, ${BYTES} bytes, median of ${RUNS} runs`);
  console.log(`save (saveRecordingFiles) ${m.save.toFixed(0)} ms vs cp ${m.cp.toFixed(0)} ms: ratio ${(m.save / m.cp).toFixed(1)}`);
  console.log(`read (readLocalAudio)     ${m.read.toFixed(0)} ms vs cat ${m.cat.toFixed(0)} ms: ratio ${(m.read / m.cat).toFixed(1)}`);
  console.log(`read (readLocalAudio)     ${m.read.toFixed(0)} ms vs reading into fresh memory ${m.load.toFixed(0)} ms: ratio ${(m.read / m.load).toFixed(1)}`);
} finally {
  await world.stop();
}
