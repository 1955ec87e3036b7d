// A long recording without the wait: the test build's scripted engine hands the real recorder its
// 100 ms frames as fast as the page takes them, the live socket open to the stand-in, then the
// recording is stopped and saved on this device. Every frame is numbered in its first two samples,
// so the saved WAV can be checked frame by frame. Checks: the socket got every frame, the review's
// WAV and the saved file hold them all in order, the transcript holds every final result the
// stand-in sent, and the app's memory comes back to within 10 % of what it was before the
// recording once the save is done.
// The test run feeds 5 minutes of audio and prints the memory figures; LONG_RECORDING_FRAMES=36000
// feeds an hour and LONG_RECORDING_CHECK_MEMORY=1 holds the memory to its goal
// (scripts/long-recording.sh sets both).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { anonPss, describeProcesses, steadyPss } from './bench/memory.mjs';
import { signInWithSession, standInSession, useWorld } from './session.mjs';

const FRAMES = Number(process.env.LONG_RECORDING_FRAMES ?? 3_000);
const CHECK_MEMORY = process.env.LONG_RECORDING_CHECK_MEMORY === '1';
const FRAME_BYTES = 3_200;
const BATCH = 300;
// The stand-in's default script sends one final result per 30 frames (3 s of audio).
const FINALS = Math.floor(FRAMES / 30);

let desktop;
let server;
let app;
let user;

/** The frame numbers the WAV's data holds, in order, and its header's data size. */
function frameNumbers(wav) {
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.equal(wav.toString('latin1', 36, 40), 'data');
  const dataSize = wav.readUInt32LE(40);
  assert.equal(wav.length, 44 + dataSize, 'the header tells the file size');
  assert.equal(dataSize % FRAME_BYTES, 0, 'whole frames');
  const numbers = [];
  for (let at = 44; at < wav.length; at += FRAME_BYTES) numbers.push(wav.readInt16LE(at) + wav.readInt16LE(at + 2) * 0x8000);
  return numbers;
}

/** The first place where `numbers` is not 0, 1, 2, ... count - 1, or null. */
function firstOutOfOrder(numbers, count) {
  if (numbers.length !== count) return `${numbers.length} frames`;
  const i = numbers.findIndex((n, k) => n !== k);
  return i < 0 ? null : `frame ${i} holds number ${numbers[i]}`;
}

const status = () => app.eval('main', () => window.__TEST_RECORDER__.store.getState().status);
const conn = () => server.streaming.connections.at(-1);

/** Records `frames` frames through a scripted recorder as fast as the page takes them, waits
 *  until the socket has them all and the transcript their final results, and stops into review. */
async function recordFast(frames, atPeak = async () => {}) {
  await app.eval('main', async () => {
    window.__long = window.__TEST_RECORDER__.createScriptedRecorder();
    await window.__long.controller.start();
  });
  assert.equal(await status(), 'recording');
  const started = Date.now();
  let taken = 0;
  for (let fed = 0; fed < frames; fed += BATCH) {
    taken += await app.eval('main', (n) => window.__long.engine.feed(n), Math.min(BATCH, frames - fed));
  }
  assert.equal(taken, frames);
  await waitFor(() => conn()?.frames === frames, { what: 'every frame on the socket', timeout: 600_000, interval: 250 });
  const fedSeconds = (Date.now() - started) / 1000;
  // The last final result answers the last frames: the transcript is whole before the stop.
  const finals = Math.floor(frames / 30);
  const segments = () => app.eval('main', () => window.__TEST_RECORDER__.store.getState().segments.length);
  // After a fast feed the page takes the results in more slowly than they were sent (each one is
  // drawn; a busy two-core machine is slower still); at the real pace one comes every 3 s.
  const timeout = Math.max(120_000, frames * 25);
  await waitFor(async () => (await segments()) >= finals, { what: 'every final result in the transcript', timeout, interval: 250 }).catch(
    async (err) => {
      const sent = conn().messages.filter((m) => m.is_final).length;
      throw new Error(`${err.message}: ${await segments()} of ${finals} in the transcript, ${sent} sent, ${server.streaming.connections.length} socket(s)`);
    },
  );
  await atPeak();
  await app.eval('main', () => window.__long.controller.stop());
  const review = await app.eval('main', () => {
    const held = window.__long.controller.inspect();
    const segments = window.__TEST_RECORDER__.store.getState().segments.map((g) => g.text);
    return { samples: held.recordedSamples, wavPath: held.wavPath, id: held.sessionId, segments };
  });
  assert.equal(await status(), 'reviewing');
  // The review's WAV as the app holds it: on disk, written at the end of capture.
  return { ...review, wavBytes: review.wavPath ? fs.statSync(review.wavPath).size : null, fedSeconds };
}

/** Saves the recording in review on this device; answers its folder once the save is done. */
async function saveHere(id) {
  await app.eval('main', async () => {
    window.__long.controller.saveInBackground('Long recording', [], 'local');
    await window.__long.controller.flushPendingSaves();
    window.__long = undefined;
  });
  assert.equal(await status(), 'idle');
  return path.join(desktop.home, 'Downloads', 'VevurIviru', String(user.id), id);
}

describe('long recording', () => {
  // (A describe block: this Node runs top-level before hooks side by side, not one after another.)
  const world = useWorld();
  before(async () => {
    ({ desktop, server, app } = world);
    const session = await standInSession(server, 'long@example.com', { name: 'Long', tandc: true });
    user = session.user;
    await signInWithSession(app, session);
  });

  test(`${FRAMES} frames fed fast reach the socket, the WAV and the saved file, with the whole transcript${CHECK_MEMORY ? ' and no memory kept' : ''}`, async (t) => {
    const pid = app.appPid();
    assert.ok(pid, 'the app is running');
    // The reference is the app idle after a first short recording and save, so that what the
    // first one loads once (code, the engine's caches) is not counted against the long one.
    await saveHere((await recordFast(30)).id);
    const idle = await steadyPss(pid, anonPss);
    const idleProcesses = describeProcesses(pid);

    let recording = 0;
    const review = await recordFast(FRAMES, async () => {
      recording = await steadyPss(pid, anonPss);
    });
    assert.equal(review.samples, FRAMES * 1_600);
    assert.equal(review.wavBytes, 44 + FRAMES * FRAME_BYTES);
    assert.equal(conn().frames, FRAMES, 'no frame more on the socket after the stop');
    assert.ok(conn().frameSizes.every((n) => n === FRAME_BYTES));
    assert.equal(review.segments.length, FINALS);
    const lastStart = (FINALS - 1) * 3;
    assert.equal(review.segments.at(-1), `Live transcript from the local stand-in (${lastStart}–${lastStart + 3} s).`);
    const inReview = await steadyPss(pid, anonPss);

    const folder = await saveHere(review.id);
    const saved = fs.readFileSync(path.join(folder, 'recording.wav'));
    assert.equal(firstOutOfOrder(frameNumbers(saved), FRAMES), null, 'the saved file holds every frame once, in order');
    const transcript = JSON.parse(fs.readFileSync(path.join(folder, 'transcript.json'), 'utf8'));
    assert.deepEqual(
      transcript.segments.map((g) => g.text),
      review.segments,
      'the saved transcript is the one in review',
    );
    // The memory must come back; the engine's collectors may need a moment. What counts is the
    // processes' own (anonymous) memory: their share of the shared libraries moves as other
    // programs on the machine map and leave them.
    let afterSave = await steadyPss(pid, anonPss);
    for (let i = 0; i < (CHECK_MEMORY ? 10 : 0) && afterSave > idle * 1.1; i++) afterSave = await steadyPss(pid, anonPss);

    const raw = (FRAMES * FRAME_BYTES) / 1e6;
    t.diagnostic(`${FRAMES} frames (${raw.toFixed(1)} MB of audio) fed and on the socket in ${review.fedSeconds.toFixed(1)} s`);
    t.diagnostic(
      `own memory (anonymous PSS, MiB): idle ${idle.toFixed(1)}, recording ${recording.toFixed(1)}, review ${inReview.toFixed(1)}, ` +
        `after the save ${afterSave.toFixed(1)} (${(((afterSave - idle) / idle) * 100).toFixed(1)} % over idle)`,
    );
    t.diagnostic(`by process (PSS, MiB), idle: ${idleProcesses}`);
    t.diagnostic(`after the save: ${describeProcesses(pid)}`);
    if (CHECK_MEMORY) assert.ok(afterSave <= idle * 1.1, `after the save ${afterSave.toFixed(1)} MiB, idle ${idle.toFixed(1)} MiB`);
  });
});
