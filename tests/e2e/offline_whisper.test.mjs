// Offline recognition end to end: the page builds a WAV file, sends it through
// `offline_whisper_transcribe` and gets the transcript, with a generated model in the resource
// folder (a real one cannot be had here; the generated one always hears "Hello world.").
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { APP, wavFile } from './harness.mjs';
import { useWorld } from './session.mjs';

const MODEL = 'resources/models/ggml-base.en-q5_1.bin';

// The WAV files the page sends: a 440 Hz tone, as the recorder makes them. Made here and sent to
// the page as base64: the page's security policy evaluates no strings.
const toneWav = (seconds) => wavFile(Math.round(seconds * 16000), (i) => Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 16000)));

describe('offline recognition', () => {
  // One desktop; each block below starts the app on it with a resource folder of its own.
  const world = useWorld({ keyring: false, standIn: false, launch: false });

  describe('with a model in the resource folder', () => {
    let app;
    let resources;
    before(async () => {
      resources = path.join(world.desktop.root, 'app-resources');
      fs.mkdirSync(path.dirname(path.join(resources, MODEL)), { recursive: true });
      const made = spawnSync(path.join(path.dirname(APP), 'make_test_model'), [path.join(resources, MODEL)], { encoding: 'utf8' });
      assert.equal(made.status, 0, made.stderr);
      app = await world.launch({ extraEnv: { VEVURIVIRU_RESOURCE_DIR: resources } });
    });

    test('the page sends a WAV file and gets the transcript', async () => {
      const r = await app.eval(
        'main',
        async (wavSource) => {
          const s = window.__TEST_SHELL__;
          const wav = Uint8Array.from(atob(wavSource), (c) => c.charCodeAt(0));
          const before = await s.invoke('offline_whisper_status');
          const transcript = await s.invoke('offline_whisper_transcribe', wav, {
            headers: { 'x-language': 'en', 'x-prompt': 'This is a work meeting transcript.' },
          });
          const afterwards = await s.invoke('offline_whisper_status');
          return { before, transcript, afterwards, keys: Object.keys(transcript), segmentKeys: transcript.segments.map(Object.keys) };
        },
        toneWav(1).toString('base64'),
      );
      assert.deepEqual(r.before, { available: true, loaded: false, model_path: path.join(resources, MODEL) });
      assert.deepEqual(r.keys, ['text', 'segments', 'duration_seconds']);
      assert.deepEqual(r.segmentKeys, [['start', 'end', 'text']]);
      assert.deepEqual(r.transcript, {
        text: 'Hello world.',
        segments: [{ start: 0, end: 30, text: 'Hello world.' }],
        duration_seconds: 1.1,
      });
      assert.equal(r.afterwards.loaded, true);
    });

    test('the floater may call it too; a warm-up after the load answers null', async () => {
      const r = await app.eval(
        'floater',
        async (wavSource) => {
          const s = window.__TEST_SHELL__;
          const wav = Uint8Array.from(atob(wavSource), (c) => c.charCodeAt(0));
          const warm = await s.invoke('offline_whisper_warmup');
          const t = await s.invoke('offline_whisper_transcribe', wav, { headers: { 'x-language': 'en' } });
          return { warm, duration: t.duration_seconds, text: t.text };
        },
        toneWav(2.5).toString('base64'),
      );
      assert.deepEqual(r, { warm: null, duration: 2.5, text: 'Hello world.' });
    });

    test('a body that is not a WAV file is refused with the decoder text', async () => {
      const err = await app.eval('main', () =>
        window.__TEST_SHELL__
          .invoke('offline_whisper_transcribe', new TextEncoder().encode('not a wav'), { headers: { 'x-language': 'en' } })
          .then(() => 'resolved', (e) => e),
      );
      assert.equal(err, 'unreadable WAV audio: not a RIFF file');
    });
  });

  describe('without a model', () => {
    let app;
    let resources;
    before(async () => {
      resources = path.join(world.desktop.root, 'empty-resources');
      fs.mkdirSync(resources, { recursive: true });
      app = await world.launch({ extraEnv: { VEVURIVIRU_RESOURCE_DIR: resources } });
    });

    test('status says unavailable and a warm-up names the missing file', async () => {
      const r = await app.eval('main', async () => {
        const s = window.__TEST_SHELL__;
        const status = await s.invoke('offline_whisper_status');
        const warm = await s.invoke('offline_whisper_warmup').then(() => 'resolved', (e) => e);
        return { status, warm };
      });
      const model = path.join(resources, MODEL);
      assert.deepEqual(r.status, { available: false, loaded: false, model_path: model });
      assert.equal(r.warm, `The offline transcription model is missing (${model}). Reinstall the app — the model ships inside the installer.`);
    });
  });
});
