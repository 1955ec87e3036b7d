// A recording in review is on disk: SIGKILL there and the next start parks it and saves it once,
// its audio as reviewed. A discard that lands while the end of capture still writes the review
// (the test build holds that write) is carried out on disk: nothing of it reaches the server and
// its folder goes, also when the app is killed before the write ends.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { waitFor } from './harness.mjs';
import { recordOne, REGISTER, requestsFor, sha256, storedCopies, storedQueue, uploadedAudioSha, userRecordings } from './saves.mjs';
import { signInOnLoginScreen, useWorld } from './session.mjs';

const EMAIL = 'reviewer@example.com';

describe('review on disk', () => {
  const world = useWorld({
    windowManager: true,
    pulse: { micHz: 440, speakerHz: null },
    env: { VEVURIVIRU_TEST_SYNC_INTERVAL_MS: '2000' },
    prepare: ({ server }) => void seedUser(server.ctx, EMAIL, { name: 'Reviewer', tandc: true }),
  });
  let userId;
  before(async () => {
    await signInOnLoginScreen(world.app, EMAIL);
    userId = await world.app.eval('main', () => window.__TEST_FRAME__.session().user.id);
  });

  const status = () => world.app.eval('main', () => window.__TEST_RECORDER__.store.getState().status);
  const folderOf = (id) => path.join(userRecordings(world.desktop, userId), id);
  /** SIGKILL to the app's process; resolves once it is gone. */
  async function kill() {
    const pid = world.app.appPid();
    assert.ok(pid, 'the app runs');
    process.kill(pid, 'SIGKILL');
    await waitFor(() => !fs.existsSync(`/proc/${pid}`), { what: 'the killed app to go' });
    await world.app.quit();
    world.app = null;
  }
  /** A relaunch that has read its stored session (the start-up walk and sync follow it). */
  async function relaunch() {
    await world.launch();
    await waitFor(() => world.app.eval('main', () => window.__TEST_FRAME__.session().token), { what: 'the stored session' });
  }
  /** The one copy the stand-in stored of `id`, checked against the review's audio. */
  function assertStoredOnce(id, reviewedSha) {
    const stored = storedCopies(world.server, id);
    assert.equal(stored.length, 1, `stored once (answers: ${requestsFor(world.server, id).map((e) => e.status).join(', ')})`);
    const sha = stored[0].path === REGISTER ? sha256(fs.readFileSync(stored[0].body.file_url)) : uploadedAudioSha(stored[0]);
    assert.equal(sha, reviewedSha, 'the saved audio is the review\'s WAV');
  }

  test('SIGKILL in review: the next start parks the recording and saves it once, its audio as reviewed', async () => {
    const { id, wavPath, sha256: reviewed } = await recordOne(world.app, 2000);
    assert.ok(fs.existsSync(path.join(folderOf(id), 'review-marker.json')), 'the marker beside the WAV');
    await kill();
    assert.equal(sha256(fs.readFileSync(wavPath)), reviewed, 'the WAV on disk after the kill');

    await relaunch();
    await waitFor(() => storedCopies(world.server, id).length > 0 && storedQueue(world.desktop).length === 0, {
      what: 'the parked recording saved',
      timeout: 30_000,
    });
    assertStoredOnce(id, reviewed);
    assert.equal(fs.existsSync(path.join(folderOf(id), 'review-marker.json')), false, 'its review ended');
  });

  test('a discard while the review is written: nothing reaches the server and the folder goes, also when killed mid-write', async () => {
    const { app, page } = world;
    const hold = (on) => app.eval('main', (h) => window.__TEST_RECORDER__.reviewWriteHold[h ? 'hold' : 'release'](), on);
    const held = () => app.eval('main', () => window.__TEST_RECORDER__.reviewWriteHold.held());
    /** Records from Home; the screen's Discard asks for its confirmation; then the recording
     *  stops and saves by itself (as at the limit) into a held review write. Answers its id. */
    async function discardIntoHeldWrite() {
      await page.go('#/');
      await page.press('Start Recording');
      await page.waitForHash('#/recording');
      await waitFor(async () => (await status()) === 'recording', { what: 'recording' });
      await page.press('Discard');
      await page.waitForText('Discard recording?');
      const id = await app.eval('main', () => window.__TEST_RECORDER__.controller.inspect().sessionId);
      await hold(true);
      await app.eval('main', () => void window.__TEST_RECORDER__.controller.stopAndAutoSave());
      await waitFor(async () => (await held()).includes(id), { what: 'the review write held' });
      await page.waitForText('Processing...');
      await page.press('Discard', { scope: '//*[@role="dialog"]' });
      await waitFor(async () => (await status()) === 'idle', { what: 'idle after the discard' });
      // The marker goes while the write is still held: from here a kill leaves nothing to park.
      await waitFor(() => !fs.existsSync(path.join(folderOf(id), 'review-marker.json')), { what: 'the marker removed' });
      return id;
    }

    // The write then ends: the discard removes what it wrote.
    const finished = await discardIntoHeldWrite();
    await hold(false);
    await waitFor(() => !fs.existsSync(folderOf(finished)), { what: 'the folder of the discarded recording removed' });

    // Killed while the write is still held: the next start removes what is left.
    const cut = await discardIntoHeldWrite();
    assert.ok(fs.existsSync(folderOf(cut)), 'the held write left its folder');
    await kill();
    await relaunch();
    await waitFor(() => !fs.existsSync(folderOf(cut)), { what: 'the start-up to remove the discarded recording', timeout: 30_000 });

    for (const id of [finished, cut]) {
      assert.deepEqual(requestsFor(world.server, id), [], 'the stand-in never saw it');
      assert.equal(storedQueue(world.desktop).some((e) => e.id === id), false, 'never queued');
    }
  });
});
