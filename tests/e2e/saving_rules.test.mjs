// What a user could lose after a save, in the real app against the stand-in: the summary made
// after it (on the server for the cloud, merged into transcript.json on this device), another
// account on the same machine (which must neither take nor drop my waiting saves), and an
// organisation forcing a storage provider this app cannot upload to. The timer's runs are set far
// apart: each run here is started by what starts it for a user (a save that could not reach the
// server, a sign-in, coming online), so that what it did is known.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { setUserStorage } from '../../devserver/routes/storage.mjs';
import { STAND_IN_NOTE } from '../../devserver/server.mjs';
import { resultMessage } from '../../devserver/streaming.mjs';
import { waitFor } from './harness.mjs';
import { recordingIdOf, recordOne, REGISTER, requestsFor, saveInBackground, storedCopies, storedQueue, UPLOAD, userRecordings } from './saves.mjs';
import { logOutByMenu, signInOnLoginScreen, useWorld } from './session.mjs';

const ANN = 'ann@example.com';
const BOB = 'bob@example.com';
const SPOKEN = 'We ship the release on Friday.';
const POLICY_ENDPOINT = '/api/enterprise/recording/policy';
const NO_POLICY = { must_use_cloud: false, mobile_provider: null, managed_storage: false, storage_label: null };
/** A server failing (answered, so each attempt is one logged request): kept for a later run. */
const FAILING = { kind: 'status', status: 503 };

const pending = (app) => app.eval('main', () => window.__TEST_RECORDER__.pending());
const alerts = (app) => app.eval('main', () => window.__TEST_FRAME__.alerts());
const userId = (app) => app.eval('main', () => String(window.__TEST_FRAME__.session().user.id));
/** What the page does when the device comes online: a run that also retries refused saves. */
const comeOnline = (app) => app.eval('main', () => void window.dispatchEvent(new Event('online')));
/**
 * A save that could not reach the server starts a run at once: waits until that run has tried the
 * save again (its second request) and ended, so that the next run is the test's own.
 */
async function runAfterSave({ app, server }, id) {
  await waitFor(async () => requestsFor(server, id).length >= 2 && !(await pending(app)).syncing, {
    what: 'the run after the save to try it again and end',
  }).catch((err) => {
    const sent = server.log.filter((e) => recordingIdOf(e)).slice(-8).map((e) => `${e.path} ${recordingIdOf(e)} ${e.status}`);
    throw new Error(`${err.message}; the last saves sent: ${JSON.stringify(sent)}`);
  });
}
/** Closes every alert as a user does (each has an OK), so that the screen behind it can be used. */
async function dismissAlerts({ app, page }) {
  for (let open = (await alerts(app)).length; open > 0; open--) {
    await page.press('OK', { scope: '//*[@role="alertdialog"]' });
    await waitFor(async () => (await alerts(app)).length < open, { what: 'the alert to close' });
  }
}
/** A transcript's texts, from segments as objects (this device) or as [start, end, speaker, text] (uploads). */
const texts = (segments) => segments.map((s) => (Array.isArray(s) ? s[3] : s.text));

describe('what a save leaves behind', () => {
  const world = useWorld({
    pulse: { micHz: 440, speakerHz: null },
    env: { VEVURIVIRU_TEST_SAVE_TIMEOUT_MS: '3000', VEVURIVIRU_TEST_SYNC_INTERVAL_MS: String(3_600_000) },
    prepare({ server }) {
      seedUser(server.ctx, ANN, { name: 'Ann', tandc: true });
      seedUser(server.ctx, BOB, { name: 'Bob', tandc: true });
      // Every recording's transcript holds one known sentence, sent when the stream is closed.
      server.streaming.setPolicy({ script: () => [], onCloseStream: () => [resultMessage({ text: SPOKEN, start: 0, duration: 1 })] });
    },
  });
  let ann;
  before(async () => {
    await signInOnLoginScreen(world.app, ANN);
    ann = await userId(world.app);
  });

  test('the summary after a save: on the server for the cloud; merged into transcript.json, its segments kept, on this device', async () => {
    const { app, server, desktop } = world;
    const cloud = await recordOne(app);
    await saveInBackground(app, 'Summarised in the cloud', 's3');
    const local = await recordOne(app);
    await saveInBackground(app, 'Summarised here', 'local');
    assert.equal(storedCopies(server, cloud.id).length, 1);
    assert.equal(storedCopies(server, local.id).length, 1);

    const onServer = () => server.state.library.recordings.get(cloud.id).transcript;
    await waitFor(() => onServer().summary?.startsWith(STAND_IN_NOTE), { what: "the cloud recording's summary on the server" });
    assert.ok(onServer().summary.includes(SPOKEN), 'a summary of this transcript');
    assert.ok(onServer().action_items.length > 0);
    assert.deepEqual(texts(onServer().segments), [SPOKEN], 'the uploaded segments stay');

    const file = path.join(userRecordings(desktop, ann), local.id, 'transcript.json');
    const onDevice = () => JSON.parse(fs.readFileSync(file, 'utf8'));
    await waitFor(() => onDevice().summary?.startsWith(STAND_IN_NOTE), { what: 'the summary in transcript.json' });
    const merged = onDevice();
    assert.deepEqual(Object.keys(merged), ['segments', 'summary', 'action_items']);
    assert.deepEqual(texts(merged.segments), [SPOKEN]);
    assert.ok(merged.summary.includes(SPOKEN));
    assert.ok(merged.action_items.length > 0);
    // A recording kept on this device keeps its summary here: the server is not sent it.
    const updates = server.log.filter((e) => e.path === '/api/database/update/transcript-content');
    assert.deepEqual(updates.map((e) => e.body.recording_id), [cloud.id]);
  });

  test("an organisation forcing a provider this app cannot use: the save is kept as refused, told once, and a run goes on past it", async (t) => {
    const { app, server } = world;
    setUserStorage(server.ctx, ANN, { policy: { must_use_cloud: true, mobile_provider: 'dropbox', managed_storage: false, storage_label: null } });
    t.after(() => setUserStorage(server.ctx, ANN, { policy: NO_POLICY }));
    const told = async () => (await alerts(app)).filter((a) => a.title === 'Saved on this device' && a.message.includes('"dropbox"'));

    const forced = await recordOne(app);
    await saveInBackground(app, 'Forced to another provider', 'local');
    assert.equal((await told()).length, 1, 'the save tells the user');
    // A newer save whose destination was settled while the policy could not be read (this
    // device), waiting because the server failed. Screens ask for the policy too: it fails until
    // the run after the save has ended.
    const settled = await recordOne(app);
    server.fault({ path: POLICY_ENDPOINT, ...FAILING });
    server.fault({ path: REGISTER, ...FAILING });
    await saveInBackground(app, 'Settled before', 'local');
    await runAfterSave(world, settled.id);
    server.clearFaults();
    const queued = storedQueue(world.desktop);
    assert.deepEqual(
      queued.map((e) => [e.id, e.destination, typeof e.refusedAt]),
      [
        [settled.id, 'local', 'undefined'],
        [forced.id, null, 'string'],
      ],
    );

    // The run walks the older, refused save first, then goes on to the newer one.
    await comeOnline(app);
    await waitFor(() => storedCopies(server, settled.id).length === 1, { what: 'the newer save registered by the run' });
    const left = await waitFor(
      async () => {
        const p = await pending(app);
        return !p.syncing && p.entries.length === 1 && p.entries;
      },
      { what: 'the run to end' },
    );
    assert.equal(left[0].id, forced.id);
    assert.equal(left[0].attempts, 2, 'the run tried the refused save again');
    assert.match(left[0].lastError, /"dropbox"/);
    assert.equal((await told()).length, 1, 'told once, not on every run');
    assert.deepEqual(requestsFor(server, forced.id), [], 'nothing of it was sent anywhere');

    // Once the organisation allows it, the next run saves it where the user chose.
    setUserStorage(server.ctx, ANN, { policy: NO_POLICY });
    await comeOnline(app);
    await waitFor(() => storedCopies(server, forced.id).length === 1, { what: 'the refused save to go up' });
    assert.equal(storedCopies(server, forced.id)[0].path, REGISTER);
  });

  test("another account on this machine neither takes, drops nor lists my waiting saves; they go up when I sign in again", async () => {
    const { app, server, desktop } = world;
    // Two saves of Ann's wait: a cloud upload the server refused, and a registration it failed.
    const refused = await recordOne(app);
    server.fault({ path: UPLOAD, kind: 'status', status: 500, times: 1 });
    await saveInBackground(app, "Ann's refused upload", 's3');
    const failed = await recordOne(app);
    server.fault({ path: REGISTER, ...FAILING });
    await saveInBackground(app, "Ann's waiting save", 'local');
    await runAfterSave(world, failed.id);
    const annsEntries = storedQueue(desktop).filter((e) => String(e.userId) === ann);
    assert.deepEqual(annsEntries.map((e) => e.id).sort(), [refused.id, failed.id].sort());
    const annsFiles = [refused, failed].flatMap((r) => ['recording.wav', 'transcript.json'].map((f) => path.join(userRecordings(desktop, ann), r.id, f)));
    const sentForAnn = () => [refused, failed].flatMap((r) => requestsFor(server, r.id)).length;
    const sentBefore = sentForAnn();

    await dismissAlerts(world);
    await logOutByMenu(app);
    await signInOnLoginScreen(app, BOB);
    // Bob's own save waits too (the server still failing); coming online runs the sync for Bob,
    // which registers it.
    const bobs = await recordOne(app);
    await saveInBackground(app, "Bob's save", 'local');
    await runAfterSave(world, bobs.id);
    server.clearFaults();
    await comeOnline(app);
    await waitFor(() => storedCopies(server, bobs.id).length === 1, { what: "Bob's run to register his save" });
    await waitFor(async () => !(await pending(app)).syncing, { what: "Bob's run to end" });

    assert.equal(sentForAnn(), sentBefore, "no request for Ann's saves under Bob's session");
    assert.deepEqual(storedQueue(desktop).filter((e) => String(e.userId) === ann), annsEntries, "Ann's entries as they were");
    assert.deepEqual(annsFiles.filter((f) => !fs.existsSync(f)), [], "Ann's files are all there");
    assert.deepEqual((await pending(app)).entries, [], 'Bob sees no waiting saves');
    await world.page.go('#/history');
    await world.page.waitForText("Bob's save");
    const shown = await world.page.text();
    assert.ok(!shown.includes("Ann's"), `Bob's history lists none of Ann's saves: ${shown.slice(0, 400)}`);

    await logOutByMenu(app);
    await signInOnLoginScreen(app, ANN);
    await waitFor(() => storedQueue(desktop).length === 0, { what: "Ann's saves to go up", timeout: 30_000 });
    for (const r of [refused, failed]) {
      assert.equal(storedCopies(server, r.id).length, 1);
      assert.equal(server.state.library.recordings.get(r.id).owner, ANN, 'stored as Ann’s');
    }
    assert.equal(server.state.library.recordings.get(bobs.id).owner, BOB);
  });
});
