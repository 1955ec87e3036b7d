// Two recordings with audio for the player's tests and endurance: one stored in the cloud through
// the stand-in's upload ("In the cloud"), one kept on this device in the user's recordings folder
// and listed by the stand-in ("Kept here"), each a WAV of `seconds`.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { addRecording } from '../../devserver/routes/seed.mjs';
import { wavFile } from './harness.mjs';

export const NAMES = { cloud: 'In the cloud', here: 'Kept here' };

/** Seeds both for the session's user; answers their ids { cloud, here }. */
export async function seedPlayerRecordings({ server, desktop }, { email, token, user }, { seconds = 30, here = 'kept-here' } = {}) {
  const cloud = crypto.randomUUID();
  const form = new FormData();
  form.append('audio_file', new Blob([wavFile(16000 * seconds)], { type: 'audio/wav' }), 'recording.wav');
  form.append('file_name', NAMES.cloud);
  form.append('cloud_provider', 's3');
  form.append('transcript_data', JSON.stringify({ segments: [[0, 1, null, 'Cloud words.']], summary: null, action_items: null }));
  form.append('duration', String(seconds));
  form.append('idempotency_key', crypto.randomUUID());
  form.append('existing_recording_id', cloud);
  const stored = await fetch(`${server.url}/api/database/cloud/upload`, { method: 'POST', body: form, headers: { Authorization: `Bearer ${token}` } });
  assert.equal(stored.status, 201);

  const folder = path.join(desktop.home, 'Downloads', 'VevurIviru', String(user.id), here);
  fs.mkdirSync(folder, { recursive: true });
  const audio = path.join(folder, 'recording.wav');
  const transcript = path.join(folder, 'transcript.json');
  fs.writeFileSync(audio, wavFile(16000 * seconds));
  fs.writeFileSync(transcript, JSON.stringify({ segments: [{ start: 0, end: 1, text: 'Local words.' }], summary: null, action_items: null }));
  addRecording(server.ctx, email, { place: 'local', row: { id: here, file_name: NAMES.here, file_url: audio, transcript_location: transcript, source_platform: 'linux' } });
  return { cloud, here };
}
