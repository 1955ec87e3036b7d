// The recorder end to end in the real app: microphone and speaker tones from a private
// PulseAudio server, the stand-in server with its streaming service, and the recording screen
// driven by clicks; the test build's hook only reads what the recorder holds.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP, clickButton, launchApp, sleep, startDesktop, waitFor } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { pickLanguage, signInWithSession, standInSession, startStandIn, waitForHash } from './session.mjs';

const MIC_HZ = 440;
const SPEAKER_HZ = 1000;
const FALLBACK_NOTICE = "Live transcript is running in multi-language mode — the selected language wasn't available.";
const LIVE_UNAVAILABLE = 'Live transcript is unavailable right now. Recording continues — the audio will still be saved.';
const OFFLINE_NOTICE =
  'No connection — transcribing on this device instead (English only). The full transcript is produced when you stop.';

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

/** The tone's power in each whole second of the recording. */
function tonePerSecond(samples, hz) {
  const out = [];
  for (let i = 0; i + 16000 <= samples.length; i += 16000) out.push(+tonePower(samples.subarray(i, i + 16000), hz).toFixed(3));
  return out;
}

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

const press = (app, label, options) => clickButton(app, 'main', label, options);

const statusIs = (app, status) =>
  waitFor(async () => (await app.eval('main', () => window.__TEST_RECORDER__.store.getState().status)) === status, {
    what: `the status "${status}"`,
    timeout: 20000,
  });

/** Home's record button; resolves once the recorder left "connecting". */
async function record(app) {
  await app.eval('main', () => (location.hash = '/'));
  await waitForHash(app, 'main', '#/');
  await press(app, 'Start Recording');
  await waitFor(
    async () => !['idle', 'connecting'].includes(await app.eval('main', () => window.__TEST_RECORDER__.store.getState().status)) ||
      (await app.eval('main', () => window.__TEST_RECORDER__.store.getState().error)) !== null,
    { what: 'the start', timeout: 20000 },
  );
}

async function stop(app) {
  await press(app, 'Stop');
  await statusIs(app, 'reviewing');
}

/** The screen's Discard (or, in review, the save dialog's), then the confirmation. */
async function discard(app) {
  const reviewing = (await app.eval('main', () => window.__TEST_RECORDER__.store.getState().status)) === 'reviewing';
  await press(app, 'Discard', { last: reviewing });
  await press(app, 'Discard', { last: true });
  await statusIs(app, 'idle');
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

/**
 * A resource folder with a generated speech model when the build has the tool that makes one,
 * so the on-device path runs for real; otherwise none (the app's own folder, without a model).
 */
function modelResources(desktop) {
  const tool = path.join(path.dirname(APP), 'make_test_model');
  if (!fs.existsSync(tool)) return {};
  const resources = path.join(desktop.root, 'resources');
  const model = path.join(resources, 'resources/models/ggml-base.en-q5_1.bin');
  fs.mkdirSync(path.dirname(model), { recursive: true });
  const made = spawnSync(tool, [model], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  return { VEVURIVIRU_RESOURCE_DIR: resources };
}

async function recorderApp(desktop, server, pulse) {
  const app = await launchApp(desktop, {
    extraEnv: {
      ...pulse.env,
      ...modelResources(desktop),
      VEVURIVIRU_API_BASE_URL: `${server.url}/api`,
      VEVURIVIRU_STREAMING_URL: server.streamingUrl,
    },
  });
  // A real session of the stand-in, signed in over its API; the page is handed the result.
  const session = await standInSession(server, 'recorder@example.com', { name: 'Rec', tandc: true });
  server.sessionToken = session.token;
  await signInWithSession(app, session);
  await app.eval('main', () => {
    window.__seen = { interim: [], processing: [] };
    window.__TEST_RECORDER__.store.subscribe((s) => {
      if (s.interimText) window.__seen.interim.push(s.interimText);
      if (s.processingMessage) window.__seen.processing.push(s.processingMessage);
    });
  });
  return app;
}

/** A desktop with its sound server, the stand-in and the app, for one describe block. */
function recorderEnvironment(micHz) {
  const env = {};
  before(async () => {
    env.desktop = await startDesktop();
    const pulse = await startPulse(env.desktop, { micHz, speakerHz: SPEAKER_HZ });
    // System audio is part of every recording here: the speaker's monitor must be there to record.
    assert.match(pulse.ctl('list', 'short', 'sources').stdout, /\bspk\.monitor\b/, 'the speaker has a monitor to record');
    env.server = await startStandIn();
    env.app = await recorderApp(env.desktop, env.server, pulse);
    env.pulse = pulse;
  });
  after(async () => {
    await env.app?.quit();
    await env.server?.close();
    await env.desktop?.stop();
  });
  return env;
}

describe('recorder', () => {
  const env = recorderEnvironment(MIC_HZ);
  let server;
  let app;
  before(() => ({ server, app } = env));

  test('records, streams, pauses with keep-alives, resumes and stops into review with the whole WAV', async (t) => {
    await record(app);
    const started = await app.eval('main', () => ({ context: window.__TEST_RECORDER__.controller.mic.contextState }));
    assert.equal(started.context, 'running');
    assert.equal((await app.eval('main', snapshot)).status, 'recording');

    // The main window hidden while recording: the meter's 80 ms timer keeps its pace.
    await sleep(2000);
    const hidden = await app.eval('main', async () => {
      const w = window.__TEST_SHELL__.getCurrentWindow();
      await w.hide();
      await new Promise((r) => setTimeout(r, 300));
      const store = window.__TEST_RECORDER__.store;
      const before = store.getState().audioLevels.length;
      const visibility = document.visibilityState;
      await new Promise((r) => setTimeout(r, 2000));
      const grown = store.getState().audioLevels.length - before;
      await w.show();
      return { visibility, grown };
    });
    assert.equal(hidden.visibility, 'hidden');
    assert.ok(hidden.grown >= 20, `level ticks while hidden: ${hidden.grown} in 2 s`);
    await sleep(1700);

    await press(app, 'Pause');
    await sleep(20_000);
    const paused = await app.eval('main', snapshot);
    assert.equal(paused.status, 'paused');
    await press(app, 'Resume');
    await statusIs(app, 'recording');
    await sleep(3000);
    await stop(app);

    const end = await app.eval('main', snapshot);
    assert.equal(end.status, 'reviewing');
    assert.ok(end.duration >= 8 && end.duration <= 11, `duration ${end.duration} s leaves the pause out`);
    const wav = await wavInReview(app);
    assert.equal(wav.dataSize % 3200, 0);
    const seconds = wav.samples.length / 16000;
    // Clicks and the waits between them add a little to the scripted times.
    assert.ok(seconds > 8.3 && seconds < 10.8, `the WAV holds ${seconds} s`);
    // Tone by tone and second by second: over the whole file the pause and the start of capture
    // break the tones' phase, which a single measurement would count against them.
    const mic = tonePerSecond(wav.samples, MIC_HZ);
    const speaker = tonePerSecond(wav.samples, SPEAKER_HZ);
    const absent = tonePerSecond(wav.samples, 700);
    t.diagnostic(`WAV ${seconds} s; per-second power ${MIC_HZ} Hz [${mic}], ${SPEAKER_HZ} Hz [${speaker}], 700 Hz [${absent}]`);
    // Each capture needs a moment to start: the first two seconds may miss a tone.
    const present = (powers) => powers.filter((p) => p > 0.02).length;
    assert.ok(present(mic) >= mic.length - 2, 'the microphone tone is in the recording');
    assert.equal(present(absent), 0);
    assert.ok(present(speaker) >= speaker.length - 2, 'the speaker tone is in the recording');

    const conns = server.streaming.connections;
    assert.equal(conns.length, 1);
    const conn = conns[0];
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
    assert.deepEqual(conn.texts, ['{"type":"KeepAlive"}', '{"type":"KeepAlive"}', '{"type":"CloseStream"}']);
    assert.equal(conn.closed?.code, 1000);

    assert.match(end.finalText, /^Live transcript from the local stand-in \(0–3 s\)\./);
    assert.ok(end.segments.length >= 2);
    const seen = await app.eval('main', () => window.__seen);
    assert.ok(seen.interim.includes('Live transcript from the local'));
    assert.ok(server.state.streamingSessions.length === 1);

    // A discard in review reports the duration fixed at the end of capture.
    await discard(app);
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
    await record(app);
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
    await discard(app);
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

  test('with the streaming service down the offline notice shows and stop runs the on-device pass', async (t) => {
    server.streaming.reset();
    server.streaming.setPolicy({ refuse: () => 503 });
    const model = await app.eval('main', () =>
      window.__TEST_SHELL__.invoke('offline_whisper_status').then(
        (s) => s.available,
        () => false,
      ),
    );
    await app.eval('main', () => (window.__seen.processing = []));
    await record(app);
    const s = await app.eval('main', snapshot);
    assert.equal(s.status, 'recording');
    await sleep(2500);
    await stop(app);
    const end = await app.eval('main', snapshot);
    assert.equal(end.status, 'reviewing');
    assert.ok(end.samples >= 32_000);
    const processing = await app.eval('main', () => window.__seen.processing);
    if (model) {
      assert.equal(s.notice, OFFLINE_NOTICE);
      assert.ok(processing.includes('Transcribing on this device…'), JSON.stringify(processing));
      // The generated test model hears the same words in any audio.
      assert.match(end.finalText, /Hello world/);
    } else {
      // No recogniser in this build: the live-unavailable notice, and the stop tries the recogniser once more.
      assert.equal(s.notice, LIVE_UNAVAILABLE);
      t.diagnostic('the on-device recogniser is not available in this build: its pass at stop is not checked');
    }
    await discard(app);
  });
});

describe('recorder through a sound-server restart', () => {
  const env = recorderEnvironment(MIC_HZ);

  /** The capture log's messages since its latest start. */
  const captureLog = () => {
    const file = path.join(env.desktop.env.XDG_STATE_HOME, 'com.lomarte.quorbel-desktop', 'logs', 'system-audio.log');
    const lines = fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => l.replace(/^\d+ /, ''));
    return lines.slice(lines.lastIndexOf('start (platform linux)'));
  };

  test('killed mid-recording and back 3 s later: the recording goes on, system audio comes back, every frame reaches the socket', async (t) => {
    const { app, server, pulse } = env;
    await record(app);
    await sleep(3000);
    const state = () =>
      app.eval('main', () => {
        const s = window.__TEST_RECORDER__.store.getState();
        return { status: s.status, error: s.error, samples: window.__TEST_RECORDER__.controller.inspect().recordedSamples };
      });
    const seen = [await state()];
    await pulse.kill();
    const until = Date.now() + 3000;
    while (Date.now() < until) {
      seen.push(await state());
      await sleep(250);
    }
    await pulse.start();
    const returned = Date.now();
    const samplesAtReturn = (await state()).samples;
    const speakerOpenings = () => captureLog().filter((l) => l === "recording 'Speakers' at 48000 Hz").length;
    await waitFor(() => speakerOpenings() >= 2, { what: 'the capture to record the speaker again', timeout: 10_000, interval: 50 });
    const reopenedAfter = (Date.now() - returned) / 1000;
    await sleep(4000);
    seen.push(await state());
    await stop(app);

    t.diagnostic(`samples while the server was down and after: ${seen.map((x) => x.samples)}; devices open again ${reopenedAfter} s after the server answered`);
    assert.deepEqual([...new Set(seen.map((x) => `${x.status} ${x.error}`))], ['recording null'], 'the recording went on throughout');
    const down = seen.slice(0, -1).map((x) => x.samples);
    assert.ok(down.at(-1) - down[0] >= 2 * 16_000, `the microphone kept the recording going while the server was down: ${down}`);
    // The capture tries again every 2 s; allow for a machine loaded by other work.
    assert.ok(reopenedAfter <= 5, `the speaker was recorded again ${reopenedAfter} s after the server came back`);
    const log = captureLog();
    const failed = log.indexOf("'Speakers' failed; reopening devices");
    const waiting = log.indexOf('no output device could be recorded; trying again every 2 s');
    assert.ok(failed > 0 && waiting > failed && log.lastIndexOf("recording 'Speakers' at 48000 Hz") > waiting, JSON.stringify(log));

    const wav = await wavInReview(app);
    assert.equal(server.streaming.connections.at(-1).frames, wav.dataSize / 3200, 'every recorded frame reached the socket');
    // Frame by frame (100 ms): the speaker's tone stops with the server (the mix holds at most
    // 0.5 s of system audio) and is back, to the end, soon after the server answers again.
    const tone = [];
    for (let i = 0; i + 1600 <= wav.samples.length; i += 1600) tone.push(tonePower(wav.samples.subarray(i, i + 1600), SPEAKER_HZ) > 0.02 ? 1 : 0);
    const killed = Math.ceil(seen[0].samples / 1600);
    const back = Math.floor(samplesAtReturn / 1600);
    const resumed = tone.indexOf(1, back);
    t.diagnostic(`speaker tone per 100 ms: ${tone.join('')}; killed at frame ${killed}, back at ${back}, tone again at ${resumed}`);
    assert.ok(tone.slice(0, killed).includes(1), 'the speaker was heard before the server went');
    assert.deepEqual(tone.slice(killed + 5, back), new Array(Math.max(0, back - killed - 5)).fill(0), 'nothing from the speaker while the server was down');
    assert.ok(resumed >= 0, 'the speaker tone is back');
    // The goal is 2.5 s; allow for a machine loaded by other work.
    assert.ok(resumed - back <= 50, `the speaker tone came back ${(resumed - back) / 10} s after the server`);
    assert.ok(tone.slice(resumed).every((x) => x === 1), 'and stays');
    await discard(app);
  });
});

describe('recorder without a microphone', () => {
  const env = recorderEnvironment(null);
  let server;
  let app;
  before(() => ({ server, app } = env));

  test('start ends idle with the message and nothing left running', async () => {
    await record(app);
    const s = await app.eval('main', snapshot);
    assert.deepEqual(
      { status: s.status, error: s.error, mic: s.micRunning, stream: s.micStream },
      { status: 'idle', error: 'No microphone was found. Connect one and try again.', mic: false, stream: false },
    );
    assert.equal(server.streaming.connections.length, 0);
    assert.equal(server.log.filter((e) => e.path === '/api/deepgram/token').length, 0);
  });
});
