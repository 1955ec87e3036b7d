// Saving recordings in the real app, signed in on the login screen (the token in a real keyring),
// against the stand-in over HTTP: cloud uploads through every fault the server can show, each
// finished by the natural retry, and the quit with the server hanging. Recordings are started and
// saved through the test build's hook until the recording screen exists.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { launchApp, sleep, startDesktop, waitFor } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { appEnv, signInOnLoginScreen, startKeyring, startStandIn } from './session.mjs';

const UPLOAD = '/api/database/cloud/upload';
const REGISTER = '/api/database/upload';

/** Records about `ms` of audio and stops into review; answers the recording's id and the SHA-256
 *  of its WAV as the review holds it. */
async function recordOne(app, ms = 1500) {
  await app.eval('main', () => window.__TEST_RECORDER__.controller.start());
  await sleep(ms);
  const { id, wavPath } = await app.eval('main', async () => {
    const c = window.__TEST_RECORDER__.controller;
    const id = c.inspect().sessionId;
    await c.stop();
    if (window.__TEST_RECORDER__.store.getState().status !== 'reviewing') throw new Error('not in review');
    return { id, wavPath: c.inspect().wavPath };
  });
  // The review's WAV as the app holds it: on disk, written at the end of capture.
  return { id, sha256: crypto.createHash('sha256').update(fs.readFileSync(wavPath)).digest('hex') };
}

/** Saves the recording in review in the background and waits until the save has settled. */
function saveInBackground(app, title, destination) {
  return app.eval(
    'main',
    async (t, d) => {
      const c = window.__TEST_RECORDER__.controller;
      c.saveInBackground(t, [], d);
      await c.flushPendingSaves();
    },
    title,
    destination,
  );
}

const pending = (app) => app.eval('main', () => window.__TEST_RECORDER__.pending());
/** Waits until the queue in the settings file on disk holds no entry. */
const waitForEmptyQueue = (desktop, timeout = 30_000) =>
  waitFor(() => storedQueue(desktop).length === 0, { what: 'the queue to drain', timeout });

function storedQueue(desktop) {
  const file = path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop/quorbel-desktop.json');
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8')).pendingRecordingSync ?? [];
  } catch {
    return [];
  }
}

/** Every upload's parts as { id, key }. */
function uploadAttempts(server) {
  return server.log
    .filter((e) => e.path === UPLOAD)
    .map((e) => {
      const part = (name) => e.body?.parts?.find((p) => p.name === name)?.value;
      return { id: part('existing_recording_id'), key: part('idempotency_key') };
    });
}

function savingEnvironment() {
  const env = {};
  before(async () => {
    env.desktop = await startDesktop();
    await startKeyring(env.desktop);
    env.pulse = await startPulse(env.desktop, { micHz: 440, speakerHz: null });
    env.server = await startStandIn();
    seedUser(env.server.ctx, 'saver@example.com', { name: 'Saver', tandc: true });
    env.launch = async () => {
      await env.app?.quit();
      env.app = await launchApp(env.desktop, {
        extraEnv: {
          ...appEnv(env.server),
          ...env.pulse.env,
          VEVURIVIRU_STREAMING_URL: env.server.streamingUrl,
          VEVURIVIRU_TEST_SAVE_TIMEOUT_MS: '3000',
          VEVURIVIRU_TEST_SYNC_INTERVAL_MS: '2000',
        },
      });
      return env.app;
    };
    await env.launch();
    await signInOnLoginScreen(env.app, 'saver@example.com');
  });
  after(async () => {
    await env.app?.quit();
    await env.server?.close();
    await env.desktop?.stop();
  });
  return env;
}

describe('saving', () => {
  const env = savingEnvironment();

  test('cloud uploads through refuse, hang, 401, 402, 500, 502 and a lost answer: each on the server once, with one key', async () => {
    const { server } = env;
    const faults = [
      { kind: 'refuse' },
      { kind: 'hang' },
      { kind: 'unauthorized' },
      { kind: 'storage-full' },
      { kind: 'status', status: 500 },
      { kind: 'html', status: 502 },
      { kind: 'store-then-drop' },
    ];
    const saved = [];
    for (const fault of faults) {
      const rec = await recordOne(env.app);
      server.fault({ path: UPLOAD, times: 1, ...fault });
      await saveInBackground(env.app, `Cloud ${fault.kind} ${fault.status ?? ''}`.trim(), 's3');
      saved.push({ ...rec, fault: fault.kind });
    }
    // The 500 is told once; the storage-full refusal has its own alert instead.
    const alerts = await env.app.eval('main', () => window.__TEST_FRAME__.alerts());
    assert.deepEqual(
      alerts.map((a) => `${a.title}: ${a.title === 'Saved on this device' ? a.message : ''}`).sort(),
      ['Saved on this device: Scripted failure', 'ZudavUruza Storage Full: '],
    );
    // The two refusals wait for a run that retries them: the next start.
    const waiting = await waitFor(
      async () => {
        const p = await pending(env.app);
        return !p.syncing && p.entries.length === 2 && p.entries;
      },
      { what: 'only the refusals to wait' },
    );
    assert.deepEqual(waiting.map((e) => typeof e.refusedAt), ['string', 'string'], JSON.stringify(waiting));
    let shown = '';
    await env.app.eval('main', () => (location.hash = '#/'));
    await waitFor(async () => (shown = await env.app.eval('main', () => location.hash + ' ' + document.body.innerText)).includes('2 recordings waiting to sync'), {
      what: 'the pill on Home',
    }).catch((err) => {
      throw new Error(`${err.message}: ${shown.slice(0, 400)}`);
    });
    await sleep(2500);
    assert.equal(storedQueue(env.desktop).length, 2, 'the timer does not retry refusals');

    await env.launch();
    await waitForEmptyQueue(env.desktop);

    const attempts = uploadAttempts(server);
    const recordings = server.state.library.recordings;
    for (const rec of saved) {
      const mine = attempts.filter((a) => a.id === rec.id);
      assert.ok(mine.length >= 2, `${rec.fault}: tried ${mine.length} times`);
      assert.equal(new Set(mine.map((a) => a.key)).size, 1, `${rec.fault}: one idempotency key`);
      const stored = recordings.get(rec.id);
      assert.ok(stored, `${rec.fault}: on the server`);
      assert.equal(stored.audio.sha256, rec.sha256, `${rec.fault}: the audio as reviewed`);
    }
    assert.equal([...recordings.values()].filter((r) => saved.some((s) => s.id === r.row.id)).length, saved.length);
    // Saved to the cloud: their copies on this device go (after the entry, so a kill between the
    // two leaves a spare file, never a lost recording).
    const userDir = path.join(env.desktop.home, 'Downloads', 'VevurIviru');
    const localCopies = () =>
      saved.filter((rec) => fs.readdirSync(userDir).some((u) => fs.existsSync(path.join(userDir, u, rec.id, 'recording.wav'))));
    await waitFor(() => localCopies().length === 0, { what: 'the local copies to go' }).catch(() => {
      assert.deepEqual(localCopies().map((r) => r.fault), []);
    });
  });

  // Last: it ends the app.
  test('closing the window in review with the server hanging exits within 30 s, the recording parked; the next start saves it once', async (t) => {
    const { server } = env;
    const rec = await recordOne(env.app);
    server.fault({ path: /^\/api\//, kind: 'hang' });
    const pid = env.app.appPid();
    assert.ok(pid, 'the app runs');
    const closedAt = Date.now();
    await env.app.eval('main', () => {
      void window.__TEST_SHELL__.getCurrentWindow().close();
    });
    await waitFor(() => !fs.existsSync(`/proc/${pid}`), { timeout: 32_000, interval: 250, what: 'the app to exit' });
    const took = Date.now() - closedAt;
    t.diagnostic(`the app exited ${took} ms after the close request`);
    assert.ok(took < 30_000, `exited after ${took} ms`);

    const entry = storedQueue(env.desktop).find((e) => e.id === rec.id);
    assert.ok(entry, 'the queue entry is on disk');
    assert.ok(fs.existsSync(entry.audioPath) && fs.existsSync(entry.transcriptPath), 'the recording folder is on disk');
    assert.equal(fs.existsSync(path.join(env.desktop.home, 'Downloads', 'VevurIviru', 'Unsaved recordings')), false);

    server.clearFaults();
    const before = server.log.length;
    await env.launch();
    await waitForEmptyQueue(env.desktop);
    const registered = server.log.slice(before).filter((e) => e.path === REGISTER && e.body?.id === rec.id);
    assert.equal(registered.length, 1, 'registered once after the restart');
    assert.equal(server.state.library.recordings.get(rec.id)?.row.file_url, entry.audioPath);
  });
});
