// System-audio capture end to end: the real app records a private PulseAudio server's null sinks
// and streams 100 ms chunks of 16 kHz float samples to the page over a channel.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { captureLog } from './pulse.mjs';
import { useWorld } from './session.mjs';

const SINKS = [
  { name: 'spk48', rate: 48000, description: 'Speakers48' },
  { name: 'spk44', rate: 44100, description: 'Speakers44' },
];

/** Plays a sine into a sink until stopped; returns the player's process. */
function playTone(desktop, server, sink, hz, rate) {
  const child = spawn(
    'pacat',
    [`--server=${server}`, '--playback', `--device=${sink}`, '--format=float32le', `--rate=${rate}`, '--channels=1', '--raw'],
    { detached: true, stdio: ['pipe', 'ignore', 'ignore'], env: desktop.env },
  );
  const second = Buffer.alloc(rate * 4);
  for (let n = 0; n < rate; n++) second.writeFloatLE(0.5 * Math.sin((2 * Math.PI * hz * n) / rate), n * 4);
  const feed = () => {
    if (child.stdin.writable && child.stdin.write(second)) setImmediate(feed);
  };
  child.stdin.on('drain', feed);
  child.stdin.on('error', () => {});
  feed();
  desktop.extra.push(child);
  return child;
}

describe('system audio', () => {
  // The sound server is part of the test environment (scripts/deps.sh installs it): none is a failure.
  const world = useWorld({ keyring: false, standIn: false, pulse: { micHz: null, speakerHz: null, sinks: SINKS } });
  let desktop;
  let app;
  before(() => ({ desktop, app } = world));

  test('start resolves with the first sink rate; 6,400-byte chunks come at the pace of the clock; stop twice resolves null', async () => {
    // A capture paced by the clock sends one chunk per 100 ms: never more than the time since the
    // start allows, and 40 of them (4 s) well before a source at half that pace could (8 s).
    const CHUNKS = 40;
    const r = await app.eval(
      'main',
      async (wanted) => {
        const s = window.__TEST_SHELL__;
        const got = [];
        let enough = null;
        const reached = new Promise((resolve) => (enough = resolve));
        const ch = new s.Channel((m) => {
          got.push(m instanceof ArrayBuffer ? m.byteLength : -1);
          if (got.length === wanted) enough();
        });
        const started = performance.now();
        const rate = await s.invoke('system_audio_start', { onChunk: ch });
        await Promise.race([reached, new Promise((r) => setTimeout(r, 8000))]);
        const inTime = got.length;
        const tookMs = performance.now() - started;
        const stop1 = await s.invoke('system_audio_stop');
        const elapsedMs = performance.now() - started;
        const stop2 = await s.invoke('system_audio_stop');
        // A stop ends the capture's thread before it answers, and a page gets its channel messages
        // and events in the order they were sent: every chunk is here once an event sent after the
        // stop is.
        let marked = null;
        const marker = new Promise((resolve) => (marked = resolve));
        const unlisten = await s.listen('e2e://after-stop', () => marked());
        await s.emitTo('main', 'e2e://after-stop');
        await marker;
        unlisten();
        return { rate, inTime, count: got.length, tookMs, elapsedMs, sizes: [...new Set(got)], stop1, stop2 };
      },
      CHUNKS,
    );
    assert.equal(r.rate, 48000);
    assert.deepEqual(r.sizes, [6400]);
    assert.ok(r.inTime >= CHUNKS, `${r.inTime} chunks in ${Math.round(r.tookMs)} ms: the capture stalled or runs slow`);
    assert.ok(r.count <= Math.floor(r.elapsedMs / 100) + 1, `${r.count} chunks in ${Math.round(r.elapsedMs)} ms: faster than the clock`);
    assert.equal(r.stop1, null);
    assert.equal(r.stop2, null);
    // The capture ended with its stop (the line is written as its thread ends).
    assert.deepEqual(captureLog(desktop).slice(0, 4), [
      'start (platform linux)',
      "recording 'Speakers48' at 48000 Hz",
      "recording 'Speakers44' at 44100 Hz",
      'stopped',
    ]);
  });

  test('what a sink plays reaches the page', async () => {
    const tone = playTone(desktop, world.pulse.server, 'spk44', 1000, 44100);
    try {
      const levels = await app.eval('main', async () => {
        const s = window.__TEST_SHELL__;
        const rms = (c) => Math.sqrt(c.reduce((a, v) => a + v * v, 0) / c.length);
        const levels = [];
        let loud = -1;
        let done = null;
        const enough = new Promise((resolve) => (done = resolve));
        // The eight chunks after the first that carries the tone: the tone must hold in each.
        const ch = new s.Channel((m) => {
          levels.push(rms(new Float32Array(m)));
          if (loud < 0 && levels.at(-1) > 0.1) loud = levels.length - 1;
          if (loud >= 0 && levels.length >= loud + 9) done();
        });
        await s.invoke('system_audio_start', { onChunk: ch });
        await Promise.race([enough, new Promise((r) => setTimeout(r, 15000))]);
        await s.invoke('system_audio_stop');
        return loud < 0 ? [] : levels.slice(loud + 1, loud + 9);
      });
      assert.equal(levels.length, 8, 'the tone reached the page and went on for eight chunks');
      // A 0.5 sine has an RMS of 0.354.
      for (const level of levels) assert.ok(Math.abs(level - 0.354) < 0.05, `levels ${levels}`);
    } finally {
      tone.kill('SIGTERM');
    }
  });

  test('a capture whose page reloads ends by itself', async () => {
    await app.eval('floater', async () => {
      const s = window.__TEST_SHELL__;
      await s.invoke('system_audio_start', { onChunk: new s.Channel(() => {}) });
    });
    await app.use('floater');
    await app.driver.executeScript('location.reload()');
    const lines = await waitFor(
      () => {
        const l = captureLog(desktop);
        return l.at(-1) === 'stopped' && l.at(-2) === 'webview gone; stopping' ? l : null;
      },
      { what: 'the capture to notice the page is gone' },
    );
    assert.equal(lines.at(-1), 'stopped');
    await waitFor(() => app.eval('floater', () => !!window.__TEST_SHELL__), { what: 'the reloaded page' });
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.invoke('system_audio_stop')), null);
  });
});
