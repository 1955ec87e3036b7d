// What the tests of saving share: recording into review and saving through the test build's
// hooks, the queue of saves as the settings file on disk holds it, and what the stand-in stored
// (a request it answered 201 created a stored upload or registration; a repeat of an upload's
// idempotency key is answered 200 and a registration again 409, so 201s count stored copies).
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { sleep } from './harness.mjs';

export const UPLOAD = '/api/database/cloud/upload';
export const REGISTER = '/api/database/upload';

export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

/** A multipart field's value in a logged request. */
export const partValue = (entry, name) => entry.body?.parts?.find((p) => p.name === name && 'value' in p)?.value;

/** The recording id a logged upload or registration is for. */
export function recordingIdOf(entry) {
  if (entry.path === UPLOAD) return partValue(entry, 'existing_recording_id');
  if (entry.path === REGISTER) return entry.body?.id;
  return undefined;
}

/** The logged uploads and registrations of recording `id` (with `status`, only those answered so). */
export const requestsFor = (server, id, status) =>
  server.log.filter((e) => (e.path === UPLOAD || e.path === REGISTER) && recordingIdOf(e) === id && (status === undefined || e.status === status));

/** The uploads and registrations the stand-in stored for recording `id`. */
export const storedCopies = (server, id) => requestsFor(server, id, 201);

/** The SHA-256 of the audio a logged upload carried. */
export const uploadedAudioSha = (entry) => entry.body?.parts?.find((p) => p.name === 'audio_file')?.sha256;

/**
 * Records about `ms` of audio and stops into review; answers the recording's id, its WAV's path
 * and the SHA-256 of that WAV as the review holds it (on disk, written at the end of capture).
 */
export async function recordOne(app, ms = 1500) {
  await app.eval('main', () => window.__TEST_RECORDER__.controller.start());
  await sleep(ms);
  const { id, wavPath } = await app.eval('main', async () => {
    const c = window.__TEST_RECORDER__.controller;
    const id = c.inspect().sessionId;
    await c.stop();
    if (window.__TEST_RECORDER__.store.getState().status !== 'reviewing') throw new Error('not in review');
    return { id, wavPath: c.inspect().wavPath };
  });
  return { id, wavPath, sha256: sha256(fs.readFileSync(wavPath)) };
}

/** Saves the recording in review in the background and waits until the save has settled. */
export function saveInBackground(app, title, destination) {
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

/** The app's settings file on `desktop`. */
export const settingsFile = (desktop) => path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop/quorbel-desktop.json');

/** The queue of saves (every user's) as the settings file on disk holds it; none while it is unreadable. */
export function storedQueue(desktop) {
  try {
    return JSON.parse(fs.readFileSync(settingsFile(desktop), 'utf8')).pendingRecordingSync ?? [];
  } catch {
    return [];
  }
}

/** The folder of a user's recordings kept on this device. */
export const userRecordings = (desktop, userId) => path.join(desktop.home, 'Downloads', 'VevurIviru', String(userId));

/**
 * A save parked in the queue as the app keeps it (every field of the page's `PendingSyncEntry`):
 * recording `id` of user `userId`, its audio and transcript in its folder of `desktop`'s recordings,
 * a cloud upload not tried yet; `overrides` set what a case needs (a refusal, its title, its times).
 */
export function parkedSave(desktop, { id, userId, ...overrides }) {
  const folder = path.join(userRecordings(desktop, userId), id);
  return {
    id,
    userId: String(userId),
    kind: 'upload-cloud',
    title: `Parked ${id}`,
    tags: [],
    audioPath: path.join(folder, 'recording.wav'),
    audioFileName: 'recording.wav',
    transcriptPath: path.join(folder, 'transcript.json'),
    durationSeconds: 1,
    language: 'english',
    recordingType: 'live',
    createdAt: new Date().toISOString(),
    cloudProvider: 's3',
    attachments: [],
    attempts: 0,
    lastError: null,
    idempotencyKey: `key-${id}`,
    destinationOverride: null,
    destination: 's3',
    ...overrides,
  };
}

/** Writes `entries` as the whole queue of saves into the app's settings file on `desktop`, before the app starts. */
export function writeParkedSaves(desktop, entries) {
  fs.mkdirSync(path.dirname(settingsFile(desktop)), { recursive: true });
  fs.writeFileSync(settingsFile(desktop), JSON.stringify({ pendingRecordingSync: entries }), { mode: 0o600 });
}
