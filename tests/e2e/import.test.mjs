// Importing audio files in the real app against the stand-in, by clicking: the picker (answered by
// the test build's hook), the upload dialog with its progress, the save dialog, and the files on
// this device and on the stand-in; a refused save, a file above the limit, and Cancel while the
// file goes up and while it is transcribed; a file named .wav that is not audio, whose job fails.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { importState, NOT_AUDIO_DETAIL, setImportScript } from '../../devserver/routes/imports.mjs';
import { waitFor, wavFile } from './harness.mjs';
import { signInWithSession, standInSession, useWorld } from './session.mjs';

const EMAIL = 'importer@example.com';
const NAME = 'Q3 "plan"; déjà vu.wav';
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

/** A 16 kHz mono 16-bit WAV of `bytes` bytes in all, with a tone that changes, so no two chunks match. */
const wav = (bytes) => wavFile((bytes - 44) / 2, (i) => Math.round(8000 * Math.sin((i * (440 + (i >> 14))) / 2546.5)));

describe('import of audio files', () => {
  // The session is handed to the page's test hook, which keeps it without the keyring.
  const world = useWorld({ keyring: false });
  let desktop;
  let server;
  let app;
  let page;
  let user;
  const music = () => path.join(desktop.home, 'Music');

  const waitForText = (text, timeout = 20000) => page.waitForText(text, { timeout });
  /** Clicks the button labelled `label`; the last one on the page: a confirmation opened over a
   *  dialog comes after it. */
  const press = (label) => page.press(label, { last: true });
  /** Picks `file` in the next open-file dialog and clicks "Upload a recording". */
  async function choose(file) {
    await app.eval('main', (answer) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer }), file);
    await press('Upload a recording');
    await waitForText('Upload Recording');
  }
  /** Every text the progress line shows from now on. */
  const watchProgress = () =>
    app.eval('main', () => {
      window.__progressSeen = [];
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid="upload-progress-text"]')?.textContent;
        if (t && window.__progressSeen.at(-1) !== t) window.__progressSeen.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  const progressSeen = () => app.eval('main', () => window.__progressSeen);
  const posts = (p) => server.log.filter((e) => e.method === 'POST' && e.path === p);
  const part = (entry, name) => entry.body.parts.find((x) => x.name === name);
  const jobs = () => [...importState(server.ctx).jobs.values()];
  const home = () => page.go('#/');
  const phase = () => app.eval('main', () => document.querySelector('[role="dialog"]')?.getAttribute('aria-label') ?? null);

  before(async () => {
    ({ desktop, server, app, page } = world);
    const session = await standInSession(server, EMAIL, { name: 'Importer', tandc: true });
    user = session.user;
    await signInWithSession(app, session);
    await app.eval('main', () => window.__TEST_RECORDER__.setUploadTimings({ pollIntervalMs: 150 }));
    await home();
  });

  test('a 23 MiB WAV goes up in chunks, is transcribed and is saved on this device under its own name', async () => {
    const source = wav(23 * 1024 * 1024);
    const file = path.join(music(), NAME);
    fs.writeFileSync(file, source);
    await choose(file);
    await waitForText('23.0 MB');
    await watchProgress();
    await press('Upload & Transcribe');
    await waitForText('Save Recording', 60000);
    const seen = await progressSeen();
    assert.ok(seen.includes(`Uploading ${NAME}... 100%`), JSON.stringify(seen));
    assert.ok(seen.includes('Transcribing... this can take a few minutes.'), JSON.stringify(seen));
    assert.deepEqual(posts('/api/file/chunked/upload').map((e) => part(e, 'chunk_index').value), ['0', '1', '2', '3', '4']);
    const [job] = jobs();
    assert.equal(job.sha256, sha256(source));
    assert.equal(job.file_name, NAME);

    await press('Save Recording');
    await page.waitForHash('#/history');
    const [registered] = posts('/api/database/upload');
    const { id, recording_type: type, pre_recorded_job_id: jobId, file_url: audioPath, transcript_location: transcriptPath } = registered.body;
    assert.deepEqual([type, jobId], ['pre-recorded', job.job_id]);
    const folder = path.join(desktop.home, 'Downloads/VevurIviru', String(user.id), id);
    assert.equal(audioPath, path.join(folder, NAME));
    assert.equal(transcriptPath, path.join(folder, 'transcript.json'));
    assert.equal(sha256(fs.readFileSync(audioPath)), sha256(source));
    assert.match(JSON.parse(fs.readFileSync(transcriptPath, 'utf8')).segments[0].text, /stand-in/i);
    // A later write of the transcript (atomic: a temp file, then a rename) may still be under way.
    const settled = await waitFor(() => {
      const names = fs.readdirSync(folder).sort();
      return !names.some((n) => n.includes('.tmp-')) && names;
    }, { what: 'the folder without half-written files' });
    assert.deepEqual(settled, [NAME, 'transcript.json'].sort());
  });

  test('a save to a linked OneDrive the stand-in refuses keeps the dialog with its text and queues nothing; the retry streams the file', async () => {
    await home();
    // The dialog reads the drive links when it opens, so the link is made before the import.
    const linked = await fetch(`${server.url}/__admin/storage`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: EMAIL, drives: { onedrive: true } }),
    });
    assert.equal(linked.status, 200);
    const source = wav(300_000);
    const file = path.join(music(), 'standup.m4a');
    fs.writeFileSync(file, source);
    await choose(file);
    await press('Upload & Transcribe');
    await waitForText('Save Recording', 30000);
    const settings = path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop/quorbel-desktop.json');
    const before = fs.existsSync(settings) ? fs.readFileSync(settings, 'utf8') : null;
    server.fault({ path: '/api/database/cloud/upload', kind: 'status', status: 500, times: 1 });
    // An unlinked drive is drawn dashed; the chosen one is pressed.
    const oneDrive = (state) =>
      waitFor(
        () =>
          app.eval('main', (s) => {
            const b = [...document.querySelectorAll('button[aria-pressed]')].find((x) => x.textContent === 'OneDrive');
            return !!b && (s === 'linked' ? !b.className.includes('dashed') : b.getAttribute('aria-pressed') === 'true');
          }, state),
        { what: `OneDrive ${state}` },
      );
    await oneDrive('linked');
    await page.click('//button[@aria-pressed and normalize-space()="OneDrive"]', { name: 'the OneDrive choice' });
    await oneDrive('selected');
    await press('Save Recording');
    await waitForText('Scripted failure');
    assert.equal(await phase(), 'Save Recording');
    assert.equal(fs.existsSync(settings) ? fs.readFileSync(settings, 'utf8') : null, before);
    await press('Save Recording');
    await page.waitForHash('#/history');
    const [refused, stored] = posts('/api/database/cloud/upload');
    assert.equal(part(stored, 'idempotency_key').value, part(refused, 'idempotency_key').value);
    assert.deepEqual([part(stored, 'audio_file').filename, part(stored, 'audio_file').sha256], ['standup.m4a', sha256(source)]);
    assert.deepEqual([part(stored, 'recording_type').value, part(stored, 'cloud_provider').value], ['pre-recorded', 'onedrive']);
  });

  test('a sparse file of 1 GiB and one byte is refused at once', async () => {
    await home();
    const file = path.join(music(), 'huge.wav');
    fs.closeSync(fs.openSync(file, 'w'));
    fs.truncateSync(file, 1024 ** 3 + 1);
    // Only the import's own requests count: the history page of the test before may still be loading.
    const importRequests = () => server.log.filter((e) => /^\/api\/(database\/pre-recorded|file\/chunked)\//.test(e.path)).length;
    const requests = importRequests();
    await choose(file);
    await waitForText('1024.0 MB');
    await press('Upload & Transcribe');
    await waitForText('That file is larger than the 1 GB limit.');
    assert.equal(importRequests(), requests);
    await press('Cancel');
    fs.rmSync(file);
  });

  test('Cancel while the file goes up sends no further chunk and no finalisation', async () => {
    setImportScript(server.ctx, { holdChunk: 1 });
    const file = path.join(music(), 'held.wav');
    fs.writeFileSync(file, wav(16 * 1024 * 1024));
    await choose(file);
    const from = server.log.length;
    await press('Upload & Transcribe');
    const held = () => server.log.slice(from).filter((e) => e.path === '/api/file/chunked/upload' && part(e, 'chunk_index').value === '1');
    const uploadId = await waitFor(() => held().map((e) => part(e, 'upload_id').value).at(-1), { what: 'chunk 2 on its way' });
    await press('Cancel');
    await waitFor(async () => (await phase()) === null, { what: 'the dialog closed' });
    setImportScript(server.ctx, { holdChunk: null });
    // Another import afterwards: whatever the first might still send would come before its end.
    const file2 = path.join(music(), 'after.wav');
    fs.writeFileSync(file2, wav(100_000));
    await choose(file2);
    await press('Upload & Transcribe');
    await waitForText('Save Recording', 30000);
    await press('Discard');
    await press('Discard');
    const ofFirst = posts('/api/file/chunked/upload').filter((e) => part(e, 'upload_id').value === uploadId);
    assert.deepEqual(ofFirst.map((e) => part(e, 'chunk_index').value), ['0', '1']);
    assert.ok(!posts('/api/database/pre-recorded/upload-chunked').some((e) => part(e, 'combined_file_path').value.includes(uploadId)));
  });

  test('a text file named .wav goes up, its job fails, and the dialog shows why with nothing to save', async () => {
    await home();
    const file = path.join(music(), 'x.wav');
    fs.writeFileSync(file, 'Minutes of the meeting, typed up as plain text.\n'.repeat(40));
    await choose(file);
    await press('Upload & Transcribe');
    // The job's failure is the end of the flow: once its text shows, nothing else comes.
    await page.find(`//*[@role="dialog" and @aria-label="Upload Recording"]//*[@role="alert" and normalize-space()=${JSON.stringify(NOT_AUDIO_DETAIL)}]`, {
      name: 'the failure in the upload dialog',
      timeout: 30000,
    });
    assert.equal(jobs().at(-1).status, 'failed');
    assert.equal(jobs().at(-1).file_name, 'x.wav');
    assert.equal(await phase(), 'Upload Recording');
    assert.deepEqual(await app.eval('main', () => [...document.querySelectorAll('button')].filter((b) => /^Save/.test(b.textContent.trim())).map((b) => b.textContent)), []);
    await press('Cancel');
    await waitFor(async () => (await phase()) === null, { what: 'the dialog closed' });
  });

  test('Cancel while the file is transcribed discards the job on the stand-in', async () => {
    setImportScript(server.ctx, { pollsToComplete: 1_000_000 });
    const file = path.join(music(), 'slow.mp3');
    fs.writeFileSync(file, wav(50_000));
    await choose(file);
    await press('Upload & Transcribe');
    await waitForText('Transcribing... this can take a few minutes.');
    const job = jobs().at(-1);
    await press('Cancel');
    await waitFor(() => job.discarded, { what: 'the job discarded' });
    setImportScript(server.ctx, { pollsToComplete: 2 });
  });
});
