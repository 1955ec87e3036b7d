// Recordings on this device and on the server, in the real app against the stand-in, through the
// test build's hook (no screen saves, lists or links drives yet): files under the real Downloads
// folder, links that lead out of the recordings folder, a damaged transcript, a large cloud
// upload and its download, the storage-full alert, and linking a drive through the browser.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { setUserStorage } from '../../devserver/routes/storage.mjs';
import { installLinkHandler, waitFor } from './harness.mjs';
import { signInWithSession, standInSession, useWorld } from './session.mjs';

const EMAIL = 'files@example.com';
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

/** Test bytes; the page makes the same ones (the page's scripts may not eval, so it repeats the loop). */
function pattern(n, seed) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * seed + (i >> 9)) & 255;
  return b;
}

/** Every file below `dir` with its hash, links not followed. */
function tree(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out[path.relative(dir, p)] = e.isFile() ? sha256(fs.readFileSync(p)) : 'link';
    }
  };
  walk(dir);
  return out;
}

describe('recordings', () => {
  let opened;
  const world = useWorld({
    // The desktop's browser: a handler for web links that notes each one it is started with.
    prepare: ({ desktop }) => void (opened = installLinkHandler(desktop)),
  });
  let desktop;
  let server;
  let app;
  let user;
  let token;
  let root;

  before(async () => {
    ({ desktop, server, app } = world);
    ({ token, user } = await standInSession(server, EMAIL, { name: 'Files', tandc: true }));
    await signInWithSession(app, { token, user });
    root = path.join(desktop.home, 'Downloads', 'VevurIviru');
  });

  test('files land under the real Downloads folder byte-exact, and read back the same', async () => {
    const r = await app.eval(
      'main',
      async (userId) => {
        const make = (n, seed) => {
          const b = new Uint8Array(n);
          for (let i = 0; i < n; i++) b[i] = (i * seed + (i >> 9)) & 255;
          return b;
        };
        const { localRecordingStorage: s } = window.__TEST_STORAGE__;
        const saved = await s.saveRecordingFiles({
          userId,
          recordingId: 'rec-bytes',
          audioFileName: 'recording.wav',
          audioBytes: make(1_000_003, 7),
          content: { segments: [{ text: 'Grüße, "quoted"', start: 0, end: 1.25 }], summary: null, action_items: null },
        });
        const photo = await s.saveAttachmentFile({ userId, recordingId: 'rec-bytes', attachmentId: 'a1', fileName: 'white board.jpg', bytes: make(5000, 3) });
        const back = await s.readLocalAudio(saved.audioPath);
        const hex = [...new Uint8Array(await crypto.subtle.digest('SHA-256', back))].map((x) => x.toString(16).padStart(2, '0')).join('');
        await s.mergeLocalTranscript(saved.transcriptPath, { summary_en: 'Greetings' });
        return { saved, photo, hex, exists: await s.localFileExists(saved.audioPath), folder: await s.userRecordingsFolder(userId) };
      },
      String(user.id),
    );
    const folder = path.join(root, String(user.id), 'rec-bytes');
    assert.deepEqual(r.saved, { audioPath: path.join(folder, 'recording.wav'), transcriptPath: path.join(folder, 'transcript.json') });
    assert.equal(r.folder, path.join(root, String(user.id)));
    assert.ok(fs.readFileSync(r.saved.audioPath).equals(pattern(1_000_003, 7)));
    assert.ok(fs.readFileSync(path.join(folder, 'attachments', 'a1_white board.jpg')).equals(pattern(5000, 3)));
    assert.equal(r.photo, path.join(folder, 'attachments', 'a1_white board.jpg'));
    assert.equal(r.hex, sha256(pattern(1_000_003, 7)));
    assert.equal(r.exists, true);
    assert.equal(
      fs.readFileSync(r.saved.transcriptPath, 'utf8'),
      '{"segments":[{"text":"Grüße, \\"quoted\\"","start":0,"end":1.25}],"summary":null,"action_items":null,"summary_en":"Greetings"}',
    );
    assert.deepEqual(fs.readdirSync(folder).sort(), ['attachments', 'recording.wav', 'transcript.json'], 'no temporary file is left');
  });

  test('a recording folder that is a link into Documents: saves and merges fail, reads see nothing, Documents unchanged', async () => {
    const docs = path.join(desktop.home, 'Documents');
    fs.mkdirSync(path.join(docs, 'private'), { recursive: true });
    fs.writeFileSync(path.join(docs, 'private', 'transcript.json'), '{"segments":[],"summary":"mine"}');
    fs.writeFileSync(path.join(docs, 'private', 'recording.wav'), 'RIFF-private');
    fs.mkdirSync(path.join(root, String(user.id)), { recursive: true });
    fs.symlinkSync(path.join(docs, 'private'), path.join(root, String(user.id), 'rec-link'));
    const before = tree(docs);

    const r = await app.eval(
      'main',
      async (userId) => {
        const { localRecordingStorage: s } = window.__TEST_STORAGE__;
        const folder = await s.recordingFolder(userId, 'rec-link');
        const outcome = (p) => p.then(() => 'done', (e) => String(e && e.message ? e.message : e));
        return {
          save: await outcome(s.saveRecordingFiles({ userId, recordingId: 'rec-link', audioFileName: 'recording.wav', audioBytes: new Uint8Array(4), content: {} })),
          photo: await outcome(s.saveAttachmentFile({ userId, recordingId: 'rec-link', attachmentId: 'a', fileName: 'p.jpg', bytes: new Uint8Array(4) })),
          merge: await outcome(s.mergeLocalTranscript(`${folder}/transcript.json`, { summary: 'overwritten' })),
          reveal: await outcome(s.revealFolder(folder)),
          read: await s.readLocalTranscript(`${folder}/transcript.json`),
          audio: await s.readLocalAudio(`${folder}/recording.wav`),
          exists: await s.localFileExists(`${folder}/transcript.json`),
          outside: await s.readLocalTranscript(`${folder}/../../../../Documents/private/transcript.json`),
          deleted: await s.deleteLocalFiles({ audioPath: `${folder}/recording.wav`, transcriptPath: `${folder}/transcript.json` }),
        };
      },
      String(user.id),
    );
    for (const key of ['save', 'photo', 'merge', 'reveal']) assert.match(r[key], /forbidden path|outside/, key);
    assert.deepEqual([r.read, r.audio, r.exists, r.outside], [null, null, false, null]);
    assert.deepEqual(tree(docs), before);
    assert.equal(fs.existsSync(path.join(docs, 'private', 'attachments')), false);
    assert.deepEqual(opened(), [], 'no file manager was asked to show it');
  });

  test('a transcript.json of broken JSON survives a merge byte for byte', async () => {
    const folder = path.join(root, String(user.id), 'rec-broken');
    fs.mkdirSync(folder, { recursive: true });
    const broken = Buffer.from('{"segments":[{"text":"the only copy of this meeting","start":0,"end":3}],"summary":"S"');
    fs.writeFileSync(path.join(folder, 'transcript.json'), broken);
    const message = await app.eval('main', (p) => window.__TEST_STORAGE__.localRecordingStorage.mergeLocalTranscript(p, { summary: 'new' }).then(() => 'merged', (e) => e.message), path.join(folder, 'transcript.json'));
    assert.match(message, /could not be read.*left as it is/);
    assert.ok(fs.readFileSync(path.join(folder, 'transcript.json')).equals(broken));
  });

  test('a 20 MB cloud upload arrives with its parts in order and its hash, the bearer with it; the audio comes back without it', async () => {
    const size = 20 * 1024 * 1024 + 11;
    server.log.length = 0;
    const r = await app.eval(
      'main',
      async (n) => {
        const make = (count, seed) => {
          const b = new Uint8Array(count);
          for (let i = 0; i < count; i++) b[i] = (i * seed + (i >> 9)) & 255;
          return b;
        };
        const t = window.__TEST_STORAGE__;
        const up = await t.recordingUploads.uploadRecordingToCloud({
          recordingId: 'rec-cloud',
          bytes: make(n, 13),
          fileName: 'recording.wav',
          title: 'Quarterly review',
          tags: ['q3', 'board'],
          durationSeconds: 655.36,
          segments: [{ text: 'hello', start: 0, end: 1.5 }],
          recordingType: 'live',
          idempotencyKey: 'e2e-key-1',
        });
        const content = await t.recordingContent.getRecordingContent({ id: up.id, target_cloud_provider: 's3' });
        const url = await t.recordingUploads.downloadAudioUrl(content.audio_url, 'recording.wav');
        const blob = await (await fetch(url)).blob();
        URL.revokeObjectURL(url);
        const hex = [...new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()))].map((x) => x.toString(16).padStart(2, '0')).join('');
        return { id: up.id, type: blob.type, size: blob.size, hex, audioUrl: content.audio_url };
      },
      size,
    );
    const upload = server.log.find((e) => e.path === '/api/database/cloud/upload');
    assert.equal(upload.headers.authorization, `Bearer ${token}`);
    const parts = upload.body.parts;
    assert.deepEqual(parts.map((p) => p.name), [
      'audio_file', 'file_name', 'file_tags', 'cloud_provider', 'transcript_data', 'duration', 'language',
      'idempotency_key', 'existing_recording_id', 'recording_type', 'source', 'source_platform',
    ]);
    const expected = sha256(pattern(size, 13));
    assert.deepEqual([parts[0].filename, parts[0].size, parts[0].sha256], ['recording.wav', size, expected]);
    assert.deepEqual(parts.slice(1).map((p) => p.value), [
      'Quarterly review', 'q3;board', 's3', '{"segments":[[0,1.5,"","hello"]],"summary":null,"action_items":null}', '655.36', 'english',
      'e2e-key-1', 'rec-cloud', 'live', 'desktop', 'linux',
    ]);
    assert.deepEqual([r.id, r.size, r.hex, r.type], ['rec-cloud', size, expected, 'audio/wav']);
    assert.ok(r.audioUrl.startsWith(`${server.url}/stand-in/audio/`));
    const download = server.log.find((e) => e.path.startsWith('/stand-in/audio/'));
    assert.equal(download.headers.authorization, undefined);
  });

  test('two storage-full answers within a minute show "ZudavUruza Storage Full" once', async () => {
    server.fault({ path: '/api/database/cloud/upload', kind: 'storage-full', times: 2 });
    const failures = await app.eval('main', async () => {
      const t = window.__TEST_STORAGE__;
      const out = [];
      for (let i = 0; i < 2; i++) {
        const args = { recordingId: `full-${i}`, bytes: new Uint8Array(8), fileName: 'recording.wav', title: 't', tags: [], durationSeconds: 1, segments: [], recordingType: 'live' };
        out.push(await t.recordingUploads.uploadRecordingToCloud(args).then(() => 'stored', (e) => `${e.name} ${e.status} ${e.errorCode}`));
      }
      return out;
    });
    assert.deepEqual(failures, ['PreRecordedHttpError 402 STORAGE_LIMIT_REACHED', 'PreRecordedHttpError 402 STORAGE_LIMIT_REACHED']);
    const shown = await waitFor(() => app.eval('main', () => document.body.innerText.split('ZudavUruza Storage Full').length - 1), { what: 'the alert' });
    assert.equal(shown, 1);
    const queued = await app.eval('main', () => window.__TEST_FRAME__.alerts().filter((a) => a.title === 'ZudavUruza Storage Full').length);
    assert.equal(queued, 1);
  });

  test('a drive link opens in the browser, reads connected once its page was fetched; an http address elsewhere is not opened', async () => {
    const status = () => app.eval('main', () => window.__TEST_STORAGE__.driveLinks.getOneDriveStatus().then((s) => s.connected));
    assert.equal(await status(), false);
    await app.eval('main', () => window.__TEST_STORAGE__.driveLinks.openDriveAuthorization('onedrive'));
    const [url] = await waitFor(() => opened().length === 1 && opened(), { what: 'the browser to be started' });
    assert.ok(url.startsWith(`${server.url}/stand-in/consent/onedrive?state=`), url);
    assert.equal(await status(), false, 'not linked until the consent page was visited');
    assert.equal((await fetch(url)).status, 200);
    assert.equal(await status(), true);

    setUserStorage(server.ctx, EMAIL, { authorizationUrl: 'http://consent.example.org/authorize?client=x' });
    const refused = await app.eval('main', () =>
      window.__TEST_STORAGE__.driveLinks.openDriveAuthorization('google').then(() => 'opened', (e) => e.message),
    );
    assert.match(refused, /secure \(https\) address/);
    // A good address opened afterwards is the next and last one the browser gets: anything the
    // refused one had started would have reached it first.
    setUserStorage(server.ctx, EMAIL, { authorizationUrl: null });
    await app.eval('main', () => window.__TEST_STORAGE__.driveLinks.openDriveAuthorization('google'));
    const all = await waitFor(() => opened().length > 1 && opened(), { what: 'the browser for the good address' });
    assert.equal(all.length, 2, JSON.stringify(all));
    assert.ok(all[1].startsWith(`${server.url}/stand-in/consent/google?state=`), all[1]);
    assert.equal(app.output().includes('consent.example.org'), false, 'the address is not logged');
  });
});
