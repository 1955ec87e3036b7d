// Kill trials: the real app, signed in on the login screen, records a few seconds, saves to this
// device or to the cloud, and gets SIGKILL at a random moment of the save (the stand-in slowed so
// the kill lands mid-request), after a relaunch of the sync, or of the end of capture while it
// writes the review to disk (held there by the test build, or a random moment after Stop). It is
// relaunched once, and its queue must then drain. Nothing may be lost (each recording stored
// once, its audio as reviewed; a review killed mid-write is stored once exactly when its WAV was
// on disk) and nothing corrupt (WAV sizes, every transcript.json and the settings file parse).
// Used by kill_trials.test.mjs (a few trials) and scripts/kill-trials.sh (as many as asked).
import fs from 'node:fs';
import path from 'node:path';

import { seedUser } from '../../devserver/routes/account.mjs';
import { sleep, waitFor } from './harness.mjs';
import { partValue, recordOne, REGISTER, requestsFor, settingsFile, sha256, storedCopies, storedQueue, UPLOAD, uploadedAudioSha, userRecordings } from './saves.mjs';
import { signInOnLoginScreen, startWorld } from './session.mjs';

/** A small seeded generator (mulberry32), so a failing trial can be run again. */
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function walk(dir, out = []) {
  if (!fs.existsSync(dir)) return out;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out);
    else out.push(p);
  }
  return out;
}

/** Problems with a WAV file's header against its size, or null. */
function wavProblem(file) {
  const b = fs.readFileSync(file);
  if (b.length < 44 || b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WAVE') return 'not a WAV file';
  const data = b.readUInt32LE(40);
  if (b.length !== 44 + data) return `size ${b.length} but the header says ${44 + data}`;
  if (b.readUInt32LE(4) !== 36 + data) return 'the RIFF size does not match';
  return null;
}

/**
 * Runs `trials` trials from `seed`. `log` receives one line per trial. `phases`, when given, names
 * the phase of each trial in turn (else drawn). Resolves with
 * { trials, lost, corrupt, problems, kills: {save, sync, review}, cases }.
 */
export async function runKillTrials({ trials = 3, seed = 1, log = () => {}, phases = null } = {}) {
  const random = rng(seed);
  const result = { trials, lost: 0, corrupt: 0, problems: [], kills: { save: 0, sync: 0, review: 0 }, cases: [] };
  const world = {};
  try {
    await startWorld(
      {
        pulse: { micHz: 440, speakerHz: null },
        env: { VEVURIVIRU_TEST_SAVE_TIMEOUT_MS: '4000', VEVURIVIRU_TEST_SYNC_INTERVAL_MS: '1500' },
        launch: false,
        prepare: ({ server }) => void seedUser(server.ctx, 'kill@example.com', { name: 'Kill', tandc: true }),
      },
      world,
    );
    const { desktop, server } = world;
    let app = null;
    const launch = async () => {
      app = await world.launch();
    };
    // Markers of recordings in review that no save took over yet.
    const reviewsLeft = () => walk(path.join(desktop.home, 'Downloads')).filter((f) => f.endsWith('review-marker.json')).length;
    const kill = async () => {
      const pid = app.appPid();
      if (pid) process.kill(pid, 'SIGKILL');
      await waitFor(() => !pid || !fs.existsSync(`/proc/${pid}`), { what: 'the killed app to go' });
      await app.quit();
      app = null;
    };
    // Slows the server where the kill should land: uploads read slowly, registrations answered late.
    const slow = () => {
      server.fault({ path: UPLOAD, kind: 'slow-body', bytesPerSecond: 40_000, times: 1 });
      server.fault({ path: REGISTER, kind: 'store-then-hang', delayMs: 1500, times: 1 });
    };

    await launch();
    await signInOnLoginScreen(app, 'kill@example.com');

    for (let i = 0; i < trials; i++) {
      const destination = random() < 0.5 ? 'local' : 's3';
      const drawn = random();
      const phase = phases ? phases[i % phases.length] : drawn < 0.4 ? 'save' : drawn < 0.7 ? 'sync' : 'review';
      const delay = Math.floor(random() * 1500);
      const recordMs = 1500 + Math.floor(random() * 1000);
      if (!app) await launch();
      // A relaunched app reads its session from the keyring first.
      await waitFor(() => app.eval('main', () => window.__TEST_FRAME__.session().token), { what: 'the stored session' });
      server.clearFaults();
      let rec;
      if (phase === 'review') {
        // The end of capture writes the review: killed while the write is held before its WAV
        // (half the trials), or `delay` mod 400 ms after Stop, wherever that lands.
        const held = delay % 2 === 0;
        const userId = await app.eval('main', () => window.__TEST_FRAME__.session().user.id);
        await app.eval('main', () => window.__TEST_RECORDER__.controller.start());
        await sleep(recordMs);
        const id = await app.eval('main', () => window.__TEST_RECORDER__.controller.inspect().sessionId);
        if (held) await app.eval('main', () => window.__TEST_RECORDER__.reviewWriteHold.hold());
        await app.eval('main', () => void window.__TEST_RECORDER__.controller.stop());
        if (held) {
          await waitFor(() => app.eval('main', (r) => window.__TEST_RECORDER__.reviewWriteHold.held().includes(r), id), { what: 'the review write held' });
        } else {
          await sleep(delay % 400);
        }
        await kill();
        result.kills.review += 1;
        // What the kill left decides what must be saved: a WAV on disk is saved once, as it is.
        const wav = path.join(userRecordings(desktop, userId), id, 'recording.wav');
        rec = { id, sha256: fs.existsSync(wav) ? sha256(fs.readFileSync(wav)) : null, held };
      } else {
        const { id, sha256: reviewed } = await recordOne(app, recordMs);
        rec = { id, sha256: reviewed };
      }
      if (phase === 'review') {
        // Killed above.
      } else if (phase === 'save') {
        slow();
        await app.eval('main', (d) => window.__TEST_RECORDER__.controller.saveInBackground('Trial', [], d), destination);
        await sleep(delay);
        await kill();
        result.kills.save += 1;
      } else {
        // The save meets no server and parks; the kill lands in the sync after a relaunch.
        server.fault({ path: UPLOAD, kind: 'refuse' });
        server.fault({ path: REGISTER, kind: 'refuse' });
        await app.eval('main', async (d) => {
          const c = window.__TEST_RECORDER__.controller;
          c.saveInBackground('Trial', [], d);
          await c.flushPendingSaves();
        }, destination);
        await app.quit();
        app = null;
        server.clearFaults();
        slow();
        await launch();
        await sleep(delay);
        await kill();
        result.kills.sync += 1;
      }
      server.clearFaults();
      // One relaunch: its start-up run must drain the queue (a save that needs another start to
      // go up is a fault, not something to wait out).
      await launch();
      const drained = await waitFor(() => storedQueue(desktop).length === 0 && reviewsLeft() === 0, { what: 'the queue to drain', timeout: 20_000 }).then(
        () => true,
        () => false,
      );
      // What was left, to tell a save that never went up from a review that never ended.
      const left = drained ? null : { entries: storedQueue(desktop).length, markers: reviewsLeft() };
      result.cases.push({ ...rec, destination, phase, delay, drained, left });
      const when =
        phase === 'review' ? `in the review write (${rec.held ? 'held' : `${delay % 400} ms after Stop`}; ${rec.sha256 ? 'its WAV on disk' : 'no WAV yet'})` : `in the ${phase} after ${delay} ms`;
      log(`trial ${i + 1}/${trials}: ${destination}, kill ${when}, queue ${drained ? 'drained' : 'NOT drained'} after the relaunch`);
    }
    await app?.quit();

    // Lost: each recording stored exactly once by the stand-in (an upload or a registration it
    // answered 201), with the audio as it was in review: uploaded, or the file on this device the
    // registration names.
    for (const c of result.cases) {
      const problem = (() => {
        if (!c.drained) return `the queue did not drain after the relaunch (${c.left.entries} entries, ${c.left.markers} review markers left)`;
        const stored = storedCopies(server, c.id);
        // Killed before its WAV was on disk: the audio was only in the page; nothing is saved.
        if (c.sha256 === null) return stored.length === 0 ? null : `stored ${stored.length} times with no audio on disk at the kill`;
        if (stored.length !== 1) return `stored ${stored.length} times (answers: ${requestsFor(server, c.id).map((e) => e.status).join(', ')})`;
        if (stored[0].path === REGISTER) {
          const file = stored[0].body.file_url;
          if (!file || !fs.existsSync(file)) return 'registered, but its file is gone';
          if (sha256(fs.readFileSync(file)) !== c.sha256) return 'the file on this device differs from the review';
          return null;
        }
        if (uploadedAudioSha(stored[0]) !== c.sha256) return 'the uploaded audio differs from the review';
        const keys = new Set(requestsFor(server, c.id).filter((e) => e.path === UPLOAD).map((e) => partValue(e, 'idempotency_key')));
        if (keys.size !== 1) return `${keys.size} idempotency keys`;
        return null;
      })();
      if (problem) {
        result.lost += 1;
        result.problems.push(`${c.id} (${c.destination}, ${c.phase} ${c.delay} ms): ${problem}`);
      }
    }

    // Corrupt: every WAV's size matches its header; every transcript and the settings file parse.
    for (const file of walk(path.join(desktop.home, 'Downloads'))) {
      let problem = null;
      if (file.endsWith('.wav')) problem = wavProblem(file);
      else if (file.endsWith('.json')) {
        try {
          JSON.parse(fs.readFileSync(file, 'utf8'));
        } catch (err) {
          problem = `does not parse: ${err.message}`;
        }
      }
      if (problem) {
        result.corrupt += 1;
        result.problems.push(`${file}: ${problem}`);
      }
    }
    try {
      JSON.parse(fs.readFileSync(settingsFile(desktop), 'utf8'));
    } catch (err) {
      result.corrupt += 1;
      result.problems.push(`${settingsFile(desktop)}: ${err.message}`);
    }
    return result;
  } finally {
    await world.stop?.();
  }
}
