// Whole files between the page and the disk in the real app: the page's helper in the web
// engine's process reads an open file into one ArrayBuffer for the page, and writes a large
// file's bytes from the page into the temporary of an atomic replacement. The bytes must be
// exactly the file's, for an empty file as for a large one, and every transfer here must go that
// way (the app says on standard error when one falls back to the call's answer or body).
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { useWorld } from './session.mjs';

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

describe('whole-file reads', () => {
  const world = useWorld({ keyring: false, standIn: false });
  let desktop;
  let app;
  before(() => {
    ({ desktop, app } = world);
  });

  test('arrive whole and unchanged through the page helper, and refuse what lies outside', async () => {
    const dir = path.join(desktop.home, 'Downloads');
    fs.mkdirSync(dir, { recursive: true });
    const big = crypto.randomBytes(20 * 1024 * 1024 + 3);
    const files = { 'empty.bin': Buffer.alloc(0), 'bytes.bin': Buffer.from([...Array(256).keys()]), 'big.wav': big };
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    for (const [name, bytes] of Object.entries(files)) {
      const got = await app.eval(
        'main',
        async (file) => {
          const b = await window.__TEST_SHELL__.fs.readFile(file);
          const digest = await crypto.subtle.digest('SHA-256', b);
          return { size: b.length, hash: [...new Uint8Array(digest)].map((x) => x.toString(16).padStart(2, '0')).join('') };
        },
        path.join(dir, name),
      );
      assert.deepEqual(got, { size: bytes.length, hash: sha256(bytes) }, name);
    }
    const refused = await app.eval('main', (file) => window.__TEST_SHELL__.fs.readFile(file).then(() => 'read', (e) => e.message), '/etc/hostname');
    assert.match(refused, /forbidden path/);
    assert.doesNotMatch(app.output(), /goes through the call/);
  });

  test('a large write lands whole, replaces the file atomically and stays in scope', async () => {
    const dir = path.join(desktop.home, 'Downloads');
    const file = path.join(dir, 'written.wav');
    fs.writeFileSync(file, 'old');
    const hash = await app.eval(
      'main',
      async (file) => {
        const b = new Uint8Array(12 * 1024 * 1024 + 5);
        for (let i = 0; i < b.length; i++) b[i] = (i * 31 + (i >> 11)) & 255;
        await window.__TEST_SHELL__.fs.writeFile(file, b);
        // The same bytes in pieces (views at odd offsets), written one after the other.
        await window.__TEST_SHELL__.fs.writeFile(`${file}.pieces`, [b.subarray(0, 44), b.subarray(44, 5 * 1024 * 1024 + 1), b.subarray(5 * 1024 * 1024 + 1)]);
        const digest = await crypto.subtle.digest('SHA-256', b);
        return [...new Uint8Array(digest)].map((x) => x.toString(16).padStart(2, '0')).join('');
      },
      file,
    );
    assert.equal(sha256(fs.readFileSync(file)), hash);
    assert.equal(sha256(fs.readFileSync(`${file}.pieces`)), hash);
    assert.deepEqual(fs.readdirSync(dir).filter((n) => n.includes('.tmp-')), [], 'no temporary left beside it');
    const refused = await app.eval(
      'main',
      (file) => window.__TEST_SHELL__.fs.writeFile(file, new Uint8Array(2 * 1024 * 1024)).then(() => 'written', (e) => e.message),
      '/etc/vev-should-not-exist',
    );
    assert.match(refused, /forbidden path/);
    assert.doesNotMatch(app.output(), /goes through the call/);
  });
});
