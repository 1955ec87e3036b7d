// The import of large audio files in the real app against the stand-in, clicked through as a user
// does: import, then a save on this device, then the same import saved to the cloud. For each
// size it prints the peak PSS of the whole app (sampled every 100 ms) above its idle PSS in the
// same run, which should stay flat whatever the size, and the upload's throughput against
// `curl -F` of the same file to the same stand-in.
// Run: node tests/e2e/bench/import-bench.mjs  (needs build/test/vevuriviru; BENCH_SIZES_MIB=64,256,1024)
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import path from 'node:path';

import { importState } from '../../../devserver/routes/imports.mjs';
import { APP, waitFor } from '../harness.mjs';
import { signInWithSession, standInSession, startWorld } from '../session.mjs';
import { pidOf, pss } from './memory.mjs';

const SIZES = (process.env.BENCH_SIZES_MIB ?? '64,256,1024').split(',').map(Number);

const world = await startWorld({ keyring: false });
const { desktop, server, app, page } = world;
const rows = [];
try {
  const { token, user } = await standInSession(server, 'bench@example.com', { name: 'Bench', tandc: true });
  // A linked drive for the cloud saves (the save dialog reads the links when it opens).
  await fetch(`${server.url}/__admin/storage`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'bench@example.com', drives: { onedrive: true } }),
  });
  await signInWithSession(app, { token, user });
  await app.eval('main', () => window.__TEST_RECORDER__.setUploadTimings({ pollIntervalMs: 100 }));
  const pid = pidOf(fs.realpathSync(APP), desktop);

  /** Runs `work` while a separate process samples the app's PSS every 100 ms; answers the peak. */
  async function peakDuring(work) {
    const sampler = spawn(process.execPath, [path.join(import.meta.dirname, 'pss-sampler.mjs'), String(pid)], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    sampler.stdout.on('data', (d) => (out += d));
    const exited = new Promise((resolve) => sampler.on('exit', resolve));
    try {
      await work();
    } finally {
      sampler.stdin.end();
      await exited;
    }
    return Number(out);
  }
  async function importFile(file, destination) {
    await page.go('#/');
    await app.eval('main', (answer) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer }), file);
    await page.press('Upload a recording');
    const from = server.log.length;
    const start = Date.now();
    await page.press('Upload & Transcribe');
    // The upload ends when the stand-in has the last request that carries the file: the chunked
    // upload's finish, or the one request of a file below the chunked upload's threshold.
    const done = ['/api/database/pre-recorded/upload-chunked', '/api/database/pre-recorded/upload'];
    await waitFor(() => server.log.slice(from).some((e) => done.includes(e.path)), { what: 'the upload', timeout: 1_800_000, interval: 50 });
    const uploadMs = Date.now() - start;
    await page.waitForText('Save Recording', { timeout: 60_000 });
    if (destination === 'cloud') {
      // The cloud save goes to a linked OneDrive, chosen once the dialog shows it linked (solid).
      const oneDrive = (pressed) =>
        app.eval('main', (pressed) => [...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent === 'OneDrive' && !b.className.includes('border-dashed') && (!pressed || b.getAttribute('aria-pressed') === 'true')), pressed);
      await waitFor(() => oneDrive(false), { what: 'OneDrive linked', timeout: 30_000 });
      await page.click('//div[@role="dialog"]//button[@aria-pressed and normalize-space()="OneDrive"]', { name: 'OneDrive' });
      await waitFor(() => oneDrive(true), { what: 'OneDrive chosen' });
    }
    await page.press('Save Recording', { last: true });
    await page.waitForHash('#/history');
    return uploadMs;
  }

  for (const mib of SIZES) {
    const file = path.join(desktop.home, 'Music', `import-${mib}.wav`);
    fs.closeSync(fs.openSync(file, 'w'));
    fs.truncateSync(file, mib * 1024 * 1024);
    const idle = pss(pid);
    let uploadMs = 0;
    const peakLocal = await peakDuring(async () => (uploadMs = await importFile(file, 'local')));
    const peakCloud = await peakDuring(() => importFile(file, 'cloud'));
    // Not a blocking spawn: the stand-in answering curl runs in this process.
    const curl = await promisify(execFile)('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', '-H', `Authorization: Bearer ${token}`,
      '-F', `audio_file=@${file}`, '-F', 'file_name=curl.wav', `${server.url}/api/database/pre-recorded/upload`]);
    const curlMs = Number(curl.stdout) * 1000;
    // curl's job would count as the active one for the next import.
    for (const job of importState(server.ctx).jobs.values()) job.discarded = true;
    rows.push({ mib, idle, local: peakLocal - idle, cloud: peakCloud - idle, uploadMs, curlMs });
    console.log(`[bench] ${mib} MiB done`, JSON.stringify(rows.at(-1)));
    fs.rmSync(path.join(desktop.home, 'Downloads/VevurIviru'), { recursive: true, force: true });
    fs.rmSync(file);
  }
} finally {
  await world.stop();
}

const f = (n) => n.toFixed(1).padStart(8);
console.log('size MiB | idle PSS MiB | peak above idle: import + local save | import + cloud save | upload MiB/s | curl -F MiB/s | ratio');
for (const r of rows) {
  const app = r.mib / (r.uploadMs / 1000);
  const curl = r.mib / (r.curlMs / 1000);
  console.log(`${String(r.mib).padStart(8)} | ${f(r.idle)} | ${f(r.local)} | ${f(r.cloud)} | ${f(app)} | ${f(curl)} | ${(app / curl).toFixed(2)}`);
}
