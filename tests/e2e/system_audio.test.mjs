// System-audio capture end to end: the real app records a private PulseAudio server's null sinks
// and streams 100 ms chunks of 16 kHz float samples to the page over a channel.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, sleep, startDesktop, waitFor } from './harness.mjs';

const hasPulse = spawnSync('sh', ['-c', 'command -v pulseaudio'], { encoding: 'utf8' }).status === 0;

/** Starts PulseAudio for `desktop` (its runtime folder and home) with two null sinks. */
async function startPulse(desktop) {
  const script = path.join(desktop.root, 'test.pa');
  fs.writeFileSync(
    script,
    [
      'load-module module-native-protocol-unix auth-anonymous=1',
      'load-module module-null-sink sink_name=spk48 rate=48000 sink_properties=device.description=Speakers48',
      'load-module module-null-sink sink_name=spk44 rate=44100 sink_properties=device.description=Speakers44',
      'set-default-sink spk48',
      '',
    ].join('\n'),
  );
  const server = `unix:${path.join(desktop.env.XDG_RUNTIME_DIR, 'pulse', 'native')}`;
  const child = spawn(
    'pulseaudio',
    ['-n', '-F', script, '--exit-idle-time=-1', '--daemonize=no', '--use-pid-file=no', '--log-level=error'],
    { detached: true, stdio: 'ignore', env: desktop.env },
  );
  desktop.extra.push(child); // stopped by its PID with the desktop
  await waitFor(() => desktop.run('pactl', [`--server=${server}`, 'info']).status === 0, {
    what: 'the private PulseAudio server',
  });
  return server;
}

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
  let desktop;
  let app;
  let server;
  before(async () => {
    // The test environment always has a sound server (scripts/deps.sh installs it): none is a failure.
    assert.ok(hasPulse, 'pulseaudio is not installed');
    desktop = await startDesktop();
    server = await startPulse(desktop);
    app = await launchApp(desktop, { extraEnv: { PULSE_SERVER: server } });
  });
  after(async () => {
    await app?.quit();
    await desktop?.stop();
  });

  const logFile = () =>
    path.join(desktop.env.XDG_STATE_HOME, 'com.lomarte.quorbel-desktop', 'logs', 'system-audio.log');

  test('start resolves with the first sink rate; 6,400-byte chunks arrive every 100 ms; stop twice resolves null', async () => {
    const r = await app.eval('main', async () => {
      const s = window.__TEST_SHELL__;
      const got = [];
      const ch = new s.Channel((m) => got.push({ bytes: m instanceof ArrayBuffer ? m.byteLength : -1, at: performance.now() }));
      const rate = await s.invoke('system_audio_start', { onChunk: ch });
      const from = got.length;
      await new Promise((r) => setTimeout(r, 3000));
      const window3s = got.slice(from);
      const stop1 = await s.invoke('system_audio_stop');
      const stop2 = await s.invoke('system_audio_stop');
      const afterStop = got.length;
      await new Promise((r) => setTimeout(r, 500));
      return {
        rate,
        count: window3s.length,
        sizes: [...new Set(got.map((g) => g.bytes))],
        spanMs: window3s.at(-1).at - window3s[0].at,
        stop1,
        stop2,
        laterChunks: got.length - afterStop,
      };
    });
    assert.equal(r.rate, 48000);
    assert.deepEqual(r.sizes, [6400]);
    assert.ok(r.count >= 27 && r.count <= 32, `chunks in 3 s: ${r.count}`);
    // About one every 100 ms on average (delivery to the page may bunch a little).
    const mean = r.spanMs / (r.count - 1);
    assert.ok(mean > 85 && mean < 115, `mean interval ${mean} ms`);
    assert.equal(r.stop1, null);
    assert.equal(r.stop2, null);
    assert.equal(r.laterChunks, 0);
    const lines = fs.readFileSync(logFile(), 'utf8').trim().split('\n').map((l) => l.replace(/^\d+ /, ''));
    assert.deepEqual(lines.slice(0, 4), [
      'start (platform linux)',
      "recording 'Speakers48' at 48000 Hz",
      "recording 'Speakers44' at 44100 Hz",
      'stopped',
    ]);
  });

  test('what a sink plays reaches the page', async () => {
    const tone = playTone(desktop, server, 'spk44', 1000, 44100);
    try {
      const level = await app.eval('main', async () => {
        const s = window.__TEST_SHELL__;
        const chunks = [];
        const ch = new s.Channel((m) => chunks.push(new Float32Array(m)));
        await s.invoke('system_audio_start', { onChunk: ch });
        const rms = (c) => Math.sqrt(c.reduce((a, v) => a + v * v, 0) / c.length);
        const end = Date.now() + 8000;
        while (Date.now() < end && !(chunks.length > 0 && rms(chunks.at(-1)) > 0.1)) {
          await new Promise((r) => setTimeout(r, 50));
        }
        await new Promise((r) => setTimeout(r, 1000));
        await s.invoke('system_audio_stop');
        const last = chunks.slice(-8);
        return Math.min(...last.map(rms));
      });
      // A 0.5 sine has an RMS of 0.354.
      assert.ok(Math.abs(level - 0.354) < 0.05, `level ${level}`);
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
        const l = fs.readFileSync(logFile(), 'utf8').trim().split('\n').map((x) => x.replace(/^\d+ /, ''));
        return l.at(-1) === 'stopped' && l.at(-2) === 'webview gone; stopping' ? l : null;
      },
      { what: 'the capture to notice the page is gone' },
    );
    assert.equal(lines.at(-1), 'stopped');
    await waitFor(() => app.eval('floater', () => !!window.__TEST_SHELL__), { what: 'the reloaded page' });
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.invoke('system_audio_stop')), null);
    await sleep(100);
  });
});
