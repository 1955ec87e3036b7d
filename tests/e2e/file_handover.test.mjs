// Whole-file reads in the real app: the page's helper in the web engine's process takes the open
// file and gives the page one ArrayBuffer, so a recording of an hour arrives in one piece. The
// bytes must be exactly the file's, for an empty file as for a large one, and every read here
// must go that way (the app says on standard error when one falls back to the call's answer).
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDesktop } from './harness.mjs';

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

describe('whole-file reads', () => {
  let desktop;
  let app;
  before(async () => {
    desktop = await startDesktop();
    app = await launchApp(desktop);
  });
  after(async () => {
    await app?.quit();
    await desktop?.stop();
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
    assert.doesNotMatch(app.output(), /goes through the call answer/);
  });
});
