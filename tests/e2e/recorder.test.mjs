// The recorder end to end in the real app: microphone and speaker tones from a private
// PulseAudio server, the stand-in server with its streaming service, and the recording screen
// driven by clicks; the test build's hook only reads what the recorder holds.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { APP, sleep, waitFor } from './harness.mjs';
import { captureLog } from './pulse.mjs';
import { pickLanguage, signInWithSession, standInSession, useWorld } from './session.mjs';

const MIC_HZ = 440;
const SPEAKER_HZ = 1000;
const FALLBACK_NOTICE = "Live transcript is running in multi-language mode — the selected language wasn't available.";
const OFFLINE_NOTICE =
  'No connection — transcribing on this device instead (English only). The full transcript is produced when you stop.';
const KEEP_ALIVE = '{"type":"KeepAlive"}';
const CLOSE_STREAM = '{"type":"CloseStream"}';

/** Relative power of a frequency in 16-bit samples (Goertzel), 0..1 for a full-scale sine. */
function tonePower(samples, hz, rate = 16000) {
  const k = (2 * Math.PI * hz) / rate;
  const coeff = 2 * Math.cos(k);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < samples.length; i++) {
    const s0 = samples[i] / 32768 + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return (4 * power) / (samples.length * samples.length);
}

/** Per 100 ms frame of the recording: 1 where the tone is heard, else 0. */
function toneFrames(samples, hz) {
  const out = [];
  for (let i = 0; i + 1600 <= samples.length; i += 1600) out.push(tonePower(samples.subarray(i, i + 1600), hz) > 0.02 ? 1 : 0);
  return out;
}

/** The share of frames that hold the tone. */
const share = (frames) => frames.filter(Boolean).length / Math.max(1, frames.length);

function parseWav(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (o) => String.fromCharCode(...bytes.subarray(o, o + 4));
  assert.equal(text(0), 'RIFF');
  assert.equal(text(8), 'WAVE');
  assert.equal(text(36), 'data');
  assert.equal(v.getUint32(24, true), 16000);
  const dataSize = v.getUint32(40, true);
  assert.equal(bytes.length, 44 + dataSize);
  return { dataSize, samples: new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + 44 + dataSize)) };
}

/** The WAV the recording in review holds (on disk, written at the end of capture), parsed. */
async function wavInReview(app) {
  const wavPath = await app.eval('main', () => window.__TEST_RECORDER__.controller.inspect().wavPath);
  assert.ok(wavPath, 'the review keeps its WAV on disk');
  return parseWav(new Uint8Array(fs.readFileSync(wavPath)));
}

const recorderStatus = (app) => app.eval('main', () => window.__TEST_RECORDER__.store.getState().status);

const statusIs = (app, status) =>
  waitFor(async () => (await recorderStatus(app)) === status, { what: `the status "${status}"`, timeout: 20000 });

/** Home's record button; resolves once the recorder left "connecting". */
async function record(page) {
  await page.go('#/');
  await page.press('Start Recording');
  await waitFor(
    async () => !['idle', 'connecting'].includes(await recorderStatus(page.app)) ||
      (await page.app.eval('main', () => window.__TEST_RECORDER__.store.getState().error)) !== null,
    { what: 'the start', timeout: 20000 },
  );
}

async function stop(page) {
  await page.press('Stop');
  await statusIs(page.app, 'reviewing');
}

/** The screen's Discard (or, in review, the save dialog's), then the confirmation. */
async function discard(page) {
  const reviewing = (await recorderStatus(page.app)) === 'reviewing';
  await page.press('Discard', { last: reviewing });
  await page.press('Discard', { last: true });
  await statusIs(page.app, 'idle');
}

/** Everything the page can tell about the session, in one round trip. */
const snapshot = () => {
  const t = window.__TEST_RECORDER__;
  const s = t.store.getState();
  const c = t.controller;
  const held = c.inspect();
  return {
    status: s.status,
    error: s.error,
    notice: s.transcriptNotice,
    finalText: s.finalText,
    segments: s.segments,
    duration: s.durationSeconds,
    levels: s.audioLevels.length,
    samples: held.recordedSamples,
    micRunning: c.mic.running,
    micStream: c.mic.hasStream,
    socketOpen: held.liveSocketOpen,
  };
};

/** A resource folder under the desktop with the generated speech model (the test build makes
 *  `make_test_model` beside the executable), so the on-device recogniser runs for real. */
function modelResources(desktop) {
  const resources = path.join(desktop.root, 'resources');
  const model = path.join(resources, 'resources/models/ggml-base.en-q5_1.bin');
  fs.mkdirSync(path.dirname(model), { recursive: true });
  const made = spawnSync(path.join(path.dirname(APP), 'make_test_model'), [model], { encoding: 'utf8' });
  assert.equal(made.status, 0, `make_test_model: ${made.error ?? made.stderr}`);
  return resources;
}

/**
 * What one describe block records with: a desktop with its sound server (a microphone tone at
 * `micHz`, none when null, and the speaker's tone), the stand-in, and the app with the generated
 * model, signed in with a session of the stand-in's; the page notes every interim text and
 * processing message.
 */
function recorderWorld(micHz) {
  const world = useWorld({ pulse: { micHz, speakerHz: SPEAKER_HZ }, launch: false });
  before(async () => {
    // System audio is part of every recording here: the speaker's monitor must be there to record.
    assert.match(world.pulse.ctl('list', 'short', 'sources').stdout, /\bspk\.monitor\b/, 'the speaker has a monitor to record');
    const app = await world.launch({ extraEnv: { VEVURIVIRU_RESOURCE_DIR: modelResources(world.desktop) } });
    const session = await standInSession(world.server, 'recorder@example.com', { name: 'Rec', tandc: true });
    world.server.sessionToken = session.token;
    await signInWithSession(app, session);
    await app.eval('main', () => {
      window.__seen = { interim: [], processing: [] };
      window.__TEST_RECORDER__.store.subscribe((s) => {
        if (s.interimText) window.__seen.interim.push(s.interimText);
        if (s.processingMessage) window.__seen.processing.push(s.processingMessage);
      });
    });
  });
  return world;
}

/** Presses `label` and waits for the recorder's `status`; answers the clock when the press began and when the status was seen. */
async function pressUntil(page, label, status) {
  const pressed = Date.now();
  await page.press(label);
  await statusIs(page.app, status);
  return { pressed, seen: Date.now() };
}

describe('recorder', () => {
  const world = recorderWorld(MIC_HZ);
  let server;
  let app;
  let page;
  before(() => ({ server, app, page } = world));

  test('records, streams, pauses with keep-alives, resumes and stops into review with the whole WAV', async (t) => {
    const started = Date.now();
    await record(page);
    const recording = Date.now();
    const context = await app.eval('main', () => window.__TEST_RECORDER__.controller.mic.contextState);
    assert.equal(context, 'running');
    assert.equal((await app.eval('main', snapshot)).status, 'recording');

    // The main window hidden while recording: the meter's 80 ms timer keeps its pace. Twenty ticks
    // take 1.6 s; a timer held to once a second, as hidden pages' timers often are, needs 20 s.
    await sleep(2000);
    const hidden = await app.eval(
      'main',
      async (ticks, boundMs) => {
        const w = window.__TEST_SHELL__.getCurrentWindow();
        const store = window.__TEST_RECORDER__.store;
        const isHidden = () => document.visibilityState === 'hidden';
        const onHidden = new Promise((resolve) => {
          const on = () => isHidden() && resolve(true);
          document.addEventListener('visibilitychange', on);
          setTimeout(() => resolve(isHidden()), 5000);
        });
        await w.hide();
        if (!(await onHidden)) {
          await w.show();
          return { visibility: document.visibilityState };
        }
        const from = performance.now();
        let count = 0;
        const tookMs = await new Promise((resolve) => {
          let levels = store.getState().audioLevels;
          const bound = setTimeout(() => {
            unsubscribe();
            resolve(null);
          }, boundMs);
          const unsubscribe = store.subscribe((s) => {
            if (s.audioLevels === levels) return;
            levels = s.audioLevels;
            if (++count < ticks) return;
            clearTimeout(bound);
            unsubscribe();
            resolve(performance.now() - from);
          });
        });
        const visibility = document.visibilityState;
        await w.show();
        return { visibility, count, tookMs };
      },
      20,
      10_000,
    );
    assert.equal(hidden.visibility, 'hidden');
    assert.ok(hidden.tookMs !== null, `${hidden.count} meter ticks in 10 s while hidden`);
    t.diagnostic(`20 meter ticks while hidden in ${Math.round(hidden.tookMs)} ms`);
    await sleep(1700);

    // Paused, the socket gets a keep-alive every 8 s and no audio; two of them are awaited (the
    // service closes a socket silent for 10 s, so a slower pace fails the wait).
    const conn = server.streaming.connections[0];
    const keepAlives = [];
    conn.ws.on('message', (data, binary) => !binary && data.toString() === KEEP_ALIVE && keepAlives.push(Date.now()));
    const pause = await pressUntil(page, 'Pause', 'paused');
    await waitFor(() => keepAlives.length >= 2, { what: 'two keep-alives while paused', timeout: 25_000, interval: 50 });
    assert.equal((await app.eval('main', snapshot)).status, 'paused');
    assert.ok(keepAlives[0] - pause.pressed >= 7_000, `the first keep-alive ${keepAlives[0] - pause.pressed} ms after the pause`);
    assert.ok(keepAlives[1] - keepAlives[0] >= 6_000, `keep-alives ${keepAlives[1] - keepAlives[0]} ms apart`);
    const resume = await pressUntil(page, 'Resume', 'recording');
    const keepAlivesSent = conn.texts.length;
    await sleep(3000);
    const end0 = Date.now();
    await stop(page);
    const ended = Date.now();

    const end = await app.eval('main', snapshot);
    assert.equal(end.status, 'reviewing');
    // What was recorded lies between what the clock shows surely recorded (from the start being
    // seen to the Pause press, and from the resume being seen to the Stop press) and what it could
    // at most be (from the Start press to the pause being seen, from the Resume press to the
    // review being seen); the pause in between is left out.
    const least = (pause.pressed - recording + (end0 - resume.seen)) / 1000;
    const most = (pause.seen - started + (ended - resume.pressed)) / 1000;
    assert.ok(end.duration >= Math.floor(least) && end.duration <= most, `duration ${end.duration} s, expected ${least}–${most} s`);
    const wav = await wavInReview(app);
    assert.equal(wav.dataSize % 3200, 0);
    const seconds = wav.samples.length / 16000;
    t.diagnostic(`keep-alives ${keepAlives.map((at) => at - pause.pressed)} ms after the Pause press; recorded ${least}–${most} s by the clock`);
    // The capture needs a moment to start; the last frame is a whole one.
    assert.ok(seconds >= least - 1 && seconds <= most + 0.5, `the WAV holds ${seconds} s, expected ${least}–${most} s`);
    // Tone by tone and frame by frame (over the whole file the pause and the start of capture break
    // the tones' phase, which a single measurement would count against them). Each capture needs a
    // moment to start, so the first two seconds are left out; a machine short of processor time
    // drops moments of both sources at once (the web engine's audio falls silent), so each tone
    // must be in half of the frames, and no other tone in any.
    const mic = toneFrames(wav.samples, MIC_HZ);
    const speaker = toneFrames(wav.samples, SPEAKER_HZ);
    t.diagnostic(`WAV ${seconds} s; per 100 ms ${MIC_HZ} Hz ${mic.join('')}, ${SPEAKER_HZ} Hz ${speaker.join('')}`);
    assert.ok(share(mic.slice(20)) >= 0.5, 'the microphone tone is in the recording');
    assert.ok(share(speaker.slice(20)) >= 0.5, 'the speaker tone is in the recording');
    assert.equal(share(toneFrames(wav.samples, 700)), 0, 'no other tone');

    assert.equal(server.streaming.connections.length, 1);
    assert.deepEqual(conn.query, [
      ['model', 'nova-3'],
      ['language', 'en'],
      ['punctuate', 'true'],
      ['smart_format', 'true'],
      ['interim_results', 'true'],
      ['vad_events', 'false'],
      ['endpointing', '10'],
      ['encoding', 'linear16'],
      ['sample_rate', '16000'],
      ['channels', '1'],
    ]);
    assert.equal(conn.protocols[0], 'bearer');
    assert.ok(server.state.streamingKeys.has(conn.protocols[1]), 'the key comes from the token endpoint');
    assert.equal(conn.origin, 'app://localhost');
    assert.ok(conn.frameSizes.every((n) => n === 3200));
    assert.equal(conn.frames, wav.dataSize / 3200, 'every recorded frame reached the socket');
    // Keep-alives only while paused (each one the page sent before the resume was seen), then the close.
    assert.deepEqual(conn.texts, [...new Array(keepAlivesSent).fill(KEEP_ALIVE), CLOSE_STREAM]);
    assert.equal(conn.closed?.code, 1000);

    assert.match(end.finalText, /^Live transcript from the local stand-in \(0–3 s\)\./);
    assert.ok(end.segments.length >= 2);
    const seen = await app.eval('main', () => window.__seen);
    assert.ok(seen.interim.includes('Live transcript from the local'));
    assert.ok(server.state.streamingSessions.length === 1);

    // A discard in review reports the duration fixed at the end of capture.
    await discard(page);
    const report = await waitFor(() => server.log.find((e) => e.path === '/api/database/recording-time/discarded'), {
      what: 'the discarded-time report',
    });
    assert.deepEqual(report.body, { duration_seconds: end.duration });
  });

  test('a refused German socket falls back to multi with the notice; a discard at 2 s reports 2 s', async () => {
    server.streaming.reset();
    server.log.length = 0;
    server.streaming.setPolicy({ refuse: (q) => q.language === 'de' && 400 });
    await pickLanguage(app, 'German');
    const beforeStart = Date.now();
    await record(page);
    const started = Date.now();
    const s = await app.eval('main', snapshot);
    assert.equal(s.status, 'recording');
    assert.equal(s.notice, FALLBACK_NOTICE);
    assert.deepEqual(
      server.streaming.connections.map((c) => [c.language, c.refused]),
      [
        ['de', 400],
        ['multi', null],
      ],
    );
    await sleep(2400 - (Date.now() - started));
    const discarding = Date.now();
    await discard(page);
    const discarded = Date.now();
    const posted = await waitFor(() => server.log.find((e) => e.path === '/api/database/recording-time/discarded'), {
      what: 'the discarded-time report',
    });
    // Whole seconds recorded, counted down: 2 on a quiet machine; a slow start or click may add one.
    const seconds = posted.body.duration_seconds;
    const [least, most] = [Math.floor((discarding - started) / 1000), Math.floor((discarded - beforeStart) / 1000)];
    assert.ok(Number.isInteger(seconds) && seconds >= least && seconds <= most, `${seconds} s, expected ${least}–${most}`);
    assert.deepEqual(Object.keys(posted.body), ['duration_seconds']);
    assert.equal(posted.headers.authorization, `Bearer ${server.sessionToken}`);
    const after = await app.eval('main', snapshot);
    assert.deepEqual([after.status, after.micRunning, after.socketOpen], ['idle', false, false]);
    await pickLanguage(app, 'English');
  });

  test('with the streaming service down the offline notice shows and stop runs the on-device pass', async () => {
    server.streaming.reset();
    server.streaming.setPolicy({ refuse: () => 503 });
    const model = await app.eval('main', () => window.__TEST_SHELL__.invoke('offline_whisper_status'));
    assert.equal(model.available, true, `the generated model at ${model.model_path}`);
    await app.eval('main', () => (window.__seen.processing = []));
    await record(page);
    const s = await app.eval('main', snapshot);
    assert.equal(s.status, 'recording');
    assert.equal(s.notice, OFFLINE_NOTICE);
    await waitFor(async () => (await app.eval('main', snapshot)).samples >= 40_000, { what: '2.5 s recorded' });
    await stop(page);
    const end = await app.eval('main', snapshot);
    assert.equal(end.status, 'reviewing');
    const processing = await app.eval('main', () => window.__seen.processing);
    assert.ok(processing.includes('Transcribing on this device…'), JSON.stringify(processing));
    // The generated test model hears the same words in any audio.
    assert.match(end.finalText, /Hello world/);
    await discard(page);
  });
});

describe('recorder through a sound-server restart', () => {
  const world = recorderWorld(MIC_HZ);

  test('killed mid-recording and back 3 s later: the recording goes on, system audio comes back, every frame reaches the socket', async (t) => {
    const { app, server, pulse, page, desktop } = world;
    await record(page);
    await sleep(3000);
    // Each reading with the clock before and after it.
    const state = async () => {
      const asked = Date.now();
      const s = await app.eval('main', () => {
        const s = window.__TEST_RECORDER__.store.getState();
        return { status: s.status, error: s.error, samples: window.__TEST_RECORDER__.controller.inspect().recordedSamples };
      });
      return { ...s, asked, answered: Date.now() };
    };
    const seen = [await state()];
    await pulse.kill();
    const killed = Date.now();
    do {
      await sleep(250);
      seen.push(await state());
    } while (seen.at(-1).asked - killed < 3000);
    await pulse.start();
    const returned = Date.now();
    const samplesAtReturn = (await state()).samples;
    const speakerOpenings = () => captureLog(desktop).filter((l) => l === "recording 'Speakers' at 48000 Hz").length;
    await waitFor(() => speakerOpenings() >= 2, { what: 'the capture to record the speaker again', timeout: 10_000, interval: 50 });
    const reopenedAfter = (Date.now() - returned) / 1000;
    await sleep(4000);
    seen.push(await state());
    await stop(page);

    t.diagnostic(`samples while the server was down and after: ${seen.map((x) => x.samples)}; devices open again ${reopenedAfter} s after the server answered`);
    assert.deepEqual([...new Set(seen.map((x) => `${x.status} ${x.error}`))], ['recording null'], 'the recording went on throughout');
    // The microphone kept the recording going while the server was down: at the clock's pace,
    // less a moment for the web engine to notice the lost server.
    const [first, last] = [seen[0], seen.at(-2)];
    const span = last.asked - first.answered;
    assert.ok(last.samples - first.samples >= (span / 1000 - 1.5) * 16_000, `${last.samples - first.samples} samples in ${span} ms while the server was down`);
    // The capture tries again every 2 s; allow for a machine loaded by other work.
    assert.ok(reopenedAfter <= 5, `the speaker was recorded again ${reopenedAfter} s after the server came back`);
    const log = captureLog(desktop);
    const failed = log.indexOf("'Speakers' failed; reopening devices");
    const waiting = log.indexOf('no output device could be recorded; trying again every 2 s');
    assert.ok(failed > 0 && waiting > failed && log.lastIndexOf("recording 'Speakers' at 48000 Hz") > waiting, JSON.stringify(log));

    const wav = await wavInReview(app);
    assert.equal(server.streaming.connections.at(-1).frames, wav.dataSize / 3200, 'every recorded frame reached the socket');
    // Frame by frame (100 ms): the speaker's tone stops with the server and is back, to the end,
    // soon after the server answers again. The kill lies between two readings: what was recorded
    // before the one ahead of it was recorded with the server up; from the one after it on, what
    // was under way when the server went may still be mixed in (its chunks reach the page late on a
    // busy machine), then nothing comes until the server is back.
    const tone = toneFrames(wav.samples, SPEAKER_HZ);
    const [upTo, downFrom] = [Math.floor(seen[0].samples / 1600), Math.ceil(seen[1].samples / 1600)];
    const back = Math.floor(samplesAtReturn / 1600);
    const resumed = tone.indexOf(1, back);
    t.diagnostic(`speaker tone per 100 ms: ${tone.join('')}; killed between frames ${upTo} and ${downFrom}, back at ${back}, tone again at ${resumed}`);
    assert.ok(tone.slice(0, upTo).includes(1), 'the speaker was heard before the server went');
    assert.match(tone.slice(downFrom, back).join(''), /^1*0{10,}$/, 'nothing from the speaker while the server was down');
    assert.ok(resumed >= 0, 'the speaker tone is back');
    // The goal is 2.5 s; allow for a machine loaded by other work.
    assert.ok(resumed - back <= 50, `the speaker tone came back ${(resumed - back) / 10} s after the server`);
    // (A busy machine may drop moments of it, as above.)
    assert.ok(share(tone.slice(resumed)) >= 0.5, 'and stays');
    await discard(page);
  });
});

describe('recorder without a microphone', () => {
  const world = recorderWorld(null);

  test('start ends idle with the message and nothing left running', async () => {
    const { server, app, page } = world;
    await record(page);
    const s = await app.eval('main', snapshot);
    assert.deepEqual(
      { status: s.status, error: s.error, mic: s.micRunning, stream: s.micStream },
      { status: 'idle', error: 'No microphone was found. Connect one and try again.', mic: false, stream: false },
    );
    assert.equal(server.streaming.connections.length, 0);
    assert.equal(server.log.filter((e) => e.path === '/api/deepgram/token').length, 0);
  });
});
