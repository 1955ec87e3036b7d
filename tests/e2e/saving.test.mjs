// Saving recordings in the real app, signed in on the login screen (the token in a real keyring),
// against the stand-in over HTTP: cloud uploads through every fault the server can show, each
// finished by the natural retry, and the quit with the server hanging. Recordings are started and
// saved through the test build's hooks.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { waitFor } from './harness.mjs';
import { partValue, recordOne, REGISTER, requestsFor, saveInBackground, storedCopies, storedQueue, UPLOAD, uploadedAudioSha } from './saves.mjs';
import { signInOnLoginScreen, useWorld } from './session.mjs';

const pending = (app) => app.eval('main', () => window.__TEST_RECORDER__.pending());
/** Waits until the queue in the settings file on disk holds no entry. */
const waitForEmptyQueue = (desktop, timeout = 30_000) =>
  waitFor(() => storedQueue(desktop).length === 0, { what: 'the queue to drain', timeout });

describe('saving', () => {
  const world = useWorld({
    pulse: { micHz: 440, speakerHz: null },
    env: { VEVURIVIRU_TEST_SAVE_TIMEOUT_MS: '3000', VEVURIVIRU_TEST_SYNC_INTERVAL_MS: '2000' },
    prepare: ({ server }) => void seedUser(server.ctx, 'saver@example.com', { name: 'Saver', tandc: true }),
  });
  before(() => signInOnLoginScreen(world.app, 'saver@example.com'));

  test('cloud uploads through refuse, hang, 401, 402, 500, 502 and a lost answer: each stored once, with one key', async () => {
    const { server, desktop } = world;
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
      const rec = await recordOne(world.app);
      server.fault({ path: UPLOAD, times: 1, ...fault });
      await saveInBackground(world.app, `Cloud ${fault.kind} ${fault.status ?? ''}`.trim(), 's3');
      saved.push({ ...rec, fault: fault.kind });
    }
    // The 500 is told once; the storage-full refusal has its own alert instead.
    const alerts = await world.app.eval('main', () => window.__TEST_FRAME__.alerts());
    assert.deepEqual(
      alerts.map((a) => `${a.title}: ${a.title === 'Saved on this device' ? a.message : ''}`).sort(),
      ['Saved on this device: Scripted failure', 'ZudavUruza Storage Full: '],
    );
    // The two refusals wait for a run that retries them: the next start.
    const waiting = await waitFor(
      async () => {
        const p = await pending(world.app);
        return !p.syncing && p.entries.length === 2 && p.entries;
      },
      { what: 'only the refusals to wait' },
    );
    assert.deepEqual(waiting.map((e) => typeof e.refusedAt), ['string', 'string'], JSON.stringify(waiting));
    const refusedIds = waiting.map((e) => e.id);
    await world.page.go('#/');
    await world.page.waitForText('2 recordings waiting to sync');

    // The timer does not retry refusals. A newer save meets a 500 and is kept (not refused): the
    // run that its save starts and every timer run after it try it again, each walking the older
    // refused entries first. Its third request can only come from a timer run.
    const triedBefore = refusedIds.map((id) => requestsFor(server, id).length);
    const later = await recordOne(world.app);
    server.fault({ path: REGISTER, kind: 'status', status: 500 });
    await saveInBackground(world.app, 'Kept for the timer', 'local');
    await waitFor(() => requestsFor(server, later.id).length >= 3, { what: 'a timer run to try the newer save' });
    assert.deepEqual(refusedIds.map((id) => requestsFor(server, id).length), triedBefore, 'the refused uploads were not sent again');
    assert.deepEqual(storedQueue(desktop).map((e) => e.id).sort(), [...refusedIds, later.id].sort());
    server.clearFaults();

    await world.launch();
    await waitForEmptyQueue(desktop);

    for (const rec of saved) {
      const attempts = requestsFor(server, rec.id);
      assert.ok(attempts.length >= 2, `${rec.fault}: tried ${attempts.length} times`);
      assert.equal(new Set(attempts.map((e) => partValue(e, 'idempotency_key'))).size, 1, `${rec.fault}: one idempotency key`);
      const stored = storedCopies(server, rec.id);
      assert.equal(stored.length, 1, `${rec.fault}: stored once (answers ${attempts.map((e) => e.status).join(', ')})`);
      assert.equal(uploadedAudioSha(stored[0]), rec.sha256, `${rec.fault}: the audio as reviewed`);
    }
    // Saved to the cloud: their copies on this device go (after the entry, so a kill between the
    // two leaves a spare file, never a lost recording).
    const userDir = path.join(desktop.home, 'Downloads', 'VevurIviru');
    const localCopies = () =>
      saved.filter((rec) => fs.readdirSync(userDir).some((u) => fs.existsSync(path.join(userDir, u, rec.id, 'recording.wav'))));
    await waitFor(() => localCopies().length === 0, { what: 'the local copies to go' }).catch(() => {
      assert.deepEqual(localCopies().map((r) => r.fault), []);
    });
  });

  // Last: it ends the app.
  test('closing the window in review with the server hanging exits within 30 s, the recording parked; the next start saves it once', async (t) => {
    const { server, desktop } = world;
    const rec = await recordOne(world.app);
    server.fault({ path: /^\/api\//, kind: 'hang' });
    const pid = world.app.appPid();
    assert.ok(pid, 'the app runs');
    const closedAt = Date.now();
    await world.app.eval('main', () => {
      void window.__TEST_SHELL__.getCurrentWindow().close();
    });
    await waitFor(() => !fs.existsSync(`/proc/${pid}`), { timeout: 32_000, interval: 250, what: 'the app to exit' });
    const took = Date.now() - closedAt;
    t.diagnostic(`the app exited ${took} ms after the close request`);
    assert.ok(took < 30_000, `exited after ${took} ms`);

    const entry = storedQueue(desktop).find((e) => e.id === rec.id);
    assert.ok(entry, 'the queue entry is on disk');
    assert.ok(fs.existsSync(entry.audioPath) && fs.existsSync(entry.transcriptPath), 'the recording folder is on disk');
    assert.equal(fs.existsSync(path.join(desktop.home, 'Downloads', 'VevurIviru', 'Unsaved recordings')), false);

    server.clearFaults();
    const before = server.log.length;
    await world.launch();
    await waitForEmptyQueue(desktop);
    const registered = server.log.slice(before).filter((e) => e.path === REGISTER && e.body?.id === rec.id);
    assert.deepEqual(registered.map((e) => e.status), [201], 'registered once after the restart');
    assert.equal(server.state.library.recordings.get(rec.id)?.row.file_url, entry.audioPath);
  });
});
