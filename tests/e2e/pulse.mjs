// A private PulseAudio server for end-to-end tests: a pipe source fed with one tone as the
// microphone (not an output device, so system capture never sees it) and null sinks as the
// speakers, the first with another tone playing into it, so a recording holds two known tones.
// (The server's own sine source delivers 2-second blocks, which the web engine's capture cannot
// take; a FIFO written at the clock's pace behaves like a real microphone.)
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { sleep, waitFor } from './harness.mjs';

const SPEAKERS = [{ name: 'spk', rate: 48000, description: 'Speakers' }];

/**
 * Starts the server on `desktop` (its runtime folder and home). Options: micHz (null = no
 * microphone at all), speakerHz (null = the speaker plays nothing), sinks (the output devices,
 * each { name, rate, description }; the first is the default and the one the tone plays into).
 * Returns { server, env, ctl(args), stop(), kill(), start() }; `env` holds PULSE_SERVER for the app.
 */
export async function startPulse(desktop, { micHz = 440, speakerHz = 1000, sinks = SPEAKERS } = {}) {
  const dir = fs.mkdtempSync(path.join(desktop.root, 'pulse-'));
  const socket = path.join(dir, 'native');
  const lines = [`load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`];
  for (const sink of sinks) {
    lines.push(`load-module module-null-sink sink_name=${sink.name} rate=${sink.rate} sink_properties=device.description=${sink.description}`);
  }
  const fifo = path.join(dir, 'mic.fifo');
  if (micHz) lines.push(`load-module module-pipe-source source_name=mic file=${fifo} format=s16le rate=16000 channels=1 source_properties=device.description=Microphone`);
  if (speakerHz) lines.push(`load-module module-sine sink=${sinks[0].name} frequency=${speakerHz}`);
  lines.push(`set-default-sink ${sinks[0].name}`);
  if (micHz) lines.push('set-default-source mic');
  const script = path.join(dir, 'test.pa');
  fs.writeFileSync(script, `${lines.join('\n')}\n`);

  const env = { ...desktop.env, PULSE_SERVER: `unix:${socket}`, PULSE_STATE_PATH: dir, PULSE_RUNTIME_PATH: dir };
  const ctl = (...args) => spawnSync('pactl', args, { env, encoding: 'utf8' });
  let child = null;
  // The server and, with a microphone, the writer that feeds it (which ends when the server goes).
  const launch = async () => {
    // The pipe source makes its FIFO and refuses one that a killed server left behind.
    fs.rmSync(fifo, { force: true });
    child = spawn('pulseaudio', ['-n', '-F', script, '--exit-idle-time=-1', '--daemonize=no', '--disallow-exit', '--log-target=stderr'], {
      detached: true,
      stdio: ['ignore', 'ignore', process.env.E2E_VERBOSE ? 'inherit' : 'ignore'],
      env,
    });
    desktop.extra.push(child);
    await waitFor(() => ctl('info').status === 0, { what: 'the private PulseAudio server' });
    if (micHz) {
      const writer = spawn(process.execPath, [path.join(import.meta.dirname, 'tone-writer.mjs'), fifo, String(micHz)], {
        detached: true,
        stdio: 'ignore',
      });
      desktop.extra.unshift(writer);
    }
    await sleep(100);
  };
  await launch();
  return {
    server: `unix:${socket}`,
    env: { PULSE_SERVER: `unix:${socket}` },
    ctl,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        process.kill(-child.pid, 'SIGTERM');
        await gone;
      }
    },
    /** Kills the server outright (as a crash would); resolves once it is gone. */
    async kill() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((r) => child.once('exit', r));
      process.kill(-child.pid, 'SIGKILL');
      await gone;
    },
    /** Starts the server again on the same socket, with the same devices; resolves once it answers. */
    start: launch,
  };
}

/** The app's system-audio capture log on `desktop`, without the times: the lines since its latest start. */
export function captureLog(desktop) {
  const file = path.join(desktop.env.XDG_STATE_HOME, 'com.lomarte.quorbel-desktop', 'logs', 'system-audio.log');
  const lines = fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => l.replace(/^\d+ /, ''));
  return lines.slice(lines.lastIndexOf('start (platform linux)'));
}
