// The shell's plugins end to end, from the page of the real executable: files under Downloads,
// dialogs answered by the test responder, native HTTP against loopback servers, the keyring
// entry, and the settings store across restarts, exits and a damaged file.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { installLinkHandler, launchApp, waitFor } from './harness.mjs';
import { useWorld } from './session.mjs';

const CONTRACT = path.resolve(import.meta.dirname, '../../web/src/shell/contract.json');
const DATA_DIR = (desktop) => path.join(desktop.home, '.local/share/com.lomarte.quorbel-desktop');

function pattern(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 7 + (i >> 11)) & 255;
  return b;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

/** A loopback server that records connections; `handler` may leave a request unanswered. */
async function server(handler, host = '127.0.0.1') {
  let connections = 0;
  const sockets = new Set();
  const srv = http.createServer(handler);
  srv.on('connection', (s) => {
    connections++;
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((r) => srv.listen(0, host, r));
  return {
    url: `http://${host}:${srv.address().port}`,
    get connections() {
      return connections;
    },
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((r) => srv.close(r));
    },
  };
}

describe('plugins', () => {
  let opened;
  // The keyring holds the session-token entry; no stand-in: the HTTP cases bring their own servers.
  const world = useWorld({
    standIn: false,
    prepare({ desktop }) {
      // A stand-in for the browser and the file manager: the desktop's default handler for web and
      // mail links and for folders, which notes each argument it is started with.
      opened = installLinkHandler(desktop, ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'inode/directory']);
    },
  });
  let desktop;
  let app;
  before(() => {
    ({ desktop, app } = world);
  });

  test('the page writes a file under Downloads and reads it back byte-exact', async () => {
    const size = 2 * 1024 * 1024 + 3;
    const r = await app.eval('main', async (n) => {
      const s = window.__TEST_SHELL__;
      const dir = await s.path.join(await s.path.downloadDir(), 'VevurIviru', '7', 'rec-1');
      await s.fs.mkdir(dir, { recursive: true });
      const file = await s.path.join(dir, 'recording.wav');
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; i++) bytes[i] = (i * 7 + (i >> 11)) & 255;
      await s.fs.writeFile(file, bytes);
      await s.fs.writeTextFile(await s.path.join(dir, 'transcript.json'), JSON.stringify({ segments: [], summary: null }));
      const back = await s.fs.readFile(file);
      const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
      const handle = await s.fs.open(file);
      let pieces = 0;
      let total = 0;
      for (;;) {
        const piece = await handle.read(1024 * 1024);
        if (piece.length === 0) break;
        pieces++;
        total += piece.length;
      }
      await handle.close();
      const outside = await s.fs.readTextFile('/etc/hostname').then(() => 'read', (e) => e.message);
      return {
        file,
        sha: hex(await crypto.subtle.digest('SHA-256', back)),
        size: (await s.fs.stat(file)).size,
        transcript: await s.fs.readTextFile(await s.path.join(dir, 'transcript.json')),
        pieces,
        total,
        outside,
      };
    }, size);
    assert.equal(r.file, path.join(desktop.home, 'Downloads/VevurIviru/7/rec-1/recording.wav'));
    assert.equal(r.sha, sha256(pattern(size)));
    assert.equal(sha256(fs.readFileSync(r.file)), r.sha);
    assert.equal(r.size, size);
    assert.equal(r.transcript, '{"segments":[],"summary":null}');
    assert.deepEqual([r.pieces, r.total], [3, size]);
    assert.match(r.outside, /^forbidden path: \/etc\/hostname/);
  });

  test('a save dialog answered by the test responder returns its path, which the page may then write', async () => {
    const elsewhere = path.join(desktop.root, 'usb');
    fs.mkdirSync(elsewhere);
    const chosen = path.join(elsewhere, 'Q3_review.wav');
    const r = await app.eval('floater', async (answer) => {
      const s = window.__TEST_SHELL__;
      await s.invoke('plugin:test|dialog_answer', { answer });
      const picked = await s.dialog.save({ defaultPath: 'Q3_review.wav', filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] });
      await s.fs.writeFile(picked, new Uint8Array([82, 73, 70, 70]));
      const sibling = await s.fs.writeFile(picked.replace('Q3_review', 'other'), new Uint8Array([1])).then(() => 'written', (e) => e.message);
      await s.invoke('plugin:test|dialog_answer', { answer: null });
      const cancelled = await s.dialog.open({ filters: [{ name: 'Audio', extensions: ['wav'] }] });
      return { picked, sibling, cancelled, requests: await s.invoke('plugin:test|dialog_requests') };
    }, chosen);
    assert.equal(r.picked, chosen);
    assert.equal(fs.readFileSync(chosen, 'latin1'), 'RIFF');
    assert.match(r.sibling, /forbidden path/);
    assert.equal(r.cancelled, null);
    assert.deepEqual(r.requests.at(-2), {
      options: { defaultPath: 'Q3_review.wav', filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] },
      kind: 'save',
      window: 'floater',
    });
  });

  test('a multipart upload arrives byte-exact with its parts in order', async () => {
    const size = 3 * 1024 * 1024 + 1;
    const received = [];
    const srv = await server(async (req, res) => {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      const form = await new Response(Buffer.concat(chunks), { headers: { 'content-type': req.headers['content-type'] } }).formData();
      const file = form.get('audio_file');
      received.push({
        keys: [...form.keys()],
        name: file.name,
        sha: sha256(Buffer.from(await file.arrayBuffer())),
        auth: req.headers.authorization,
        fileName: form.get('file_name'),
      });
      res.writeHead(200, { 'content-type': 'application/json', 'x-filename': 'r.wav' });
      res.end(JSON.stringify({ data: { id: 'rec-9' } }));
    });
    try {
      const r = await app.eval('main', async (url, n) => {
        const s = window.__TEST_SHELL__;
        const bytes = new Uint8Array(n);
        for (let i = 0; i < n; i++) bytes[i] = (i * 7 + (i >> 11)) & 255;
        const form = new FormData();
        form.append('audio_file', new Blob([bytes]), 'recording.wav');
        form.append('file_name', 'Weekly sync – ü');
        form.append('transcript_data', JSON.stringify({ segments: [[0, 1, '', 'hi']], summary: null, action_items: null }));
        form.append('idempotency_key', crypto.randomUUID());
        const res = await s.httpFetch(`${url}/api/database/cloud/upload`, { method: 'POST', headers: { Authorization: 'Bearer tok' }, body: form });
        return { ok: res.ok, status: res.status, filename: res.headers.get('x-filename'), body: await res.json() };
      }, srv.url, size);
      assert.deepEqual(r, { ok: true, status: 200, filename: 'r.wav', body: { data: { id: 'rec-9' } } });
      assert.deepEqual(received, [
        {
          keys: ['audio_file', 'file_name', 'transcript_data', 'idempotency_key'],
          name: 'recording.wav',
          sha: sha256(pattern(size)),
          auth: 'Bearer tok',
          fileName: 'Weekly sync – ü',
        },
      ]);
    } finally {
      await srv.close();
    }
  });

  test('a fetch to a host not on the allow-list makes no connection; a hung server ends in the time-out error', async () => {
    const elsewhere = await server((_req, res) => res.end('should not be reached'), '127.0.0.2');
    const hung = await server(() => {});
    try {
      const r = await app.eval('main', async (refusedUrl, hungUrl) => {
        const s = window.__TEST_SHELL__;
        const refused = await s.httpFetch(`${refusedUrl}/x?token=secret`).then(() => 'fetched', (e) => e.message);
        const started = Date.now();
        const timedOut = await s.httpFetch(`${hungUrl}/slow`, { timeoutMs: 1500 }).then(() => 'answered', (e) => e.message);
        return { refused, timedOut, took: Date.now() - started };
      }, elsewhere.url, hung.url);
      assert.equal(r.refused, `url not allowed on the configured scope: ${elsewhere.url}`);
      assert.equal(elsewhere.connections, 0);
      assert.equal(r.timedOut, `the request to ${hung.url} timed out`);
      assert.ok(r.took >= 1400 && r.took < 10000, `took ${r.took} ms`);
    } finally {
      await elsewhere.close();
      await hung.close();
    }
  });

  test('web and mail links reach the default handler as one argument; other schemes are refused; reveal shows the folder', async () => {
    // Were the link ever read by a shell, this would create the file.
    const link = 'https://example.org/a?b=1;touch$IFS/tmp/vev-pwned;c=$(id)&d=%20e';
    const r = await app.eval('main', async (url) => {
      const s = window.__TEST_SHELL__;
      await s.opener.openUrl(url);
      await s.opener.openUrl('mailto:help@example.org?subject=Hi');
      const refused = [];
      for (const u of ['file:///etc/passwd', 'javascript:alert(1)', 'ms-settings:privacy-microphone']) {
        refused.push(await s.opener.openUrl(u).then(() => 'opened', (e) => e.message));
      }
      const dir = await s.path.join(await s.path.downloadDir(), 'VevurIviru', '7', 'rec-1');
      await s.opener.revealItemInDir(await s.path.join(dir, 'recording.wav'));
      return { refused, dir };
    }, link);
    const lines = await waitFor(() => opened().length >= 3 && opened(), { what: 'the handler to be started three times' });
    // GIO hands a local folder to the handler as a path.
    assert.deepEqual(lines.sort(), [r.dir, link, 'mailto:help@example.org?subject=Hi'].sort());
    assert.equal(fs.existsSync('/tmp/vev-pwned'), false);
    assert.match(r.refused[0], /not allowed to open a "file:" link/);
    assert.match(r.refused[1], /not allowed to open a "javascript:" link/);
    assert.match(r.refused[2], /Windows Settings/);
  });

  test('the session token goes to the keyring, where secret-tool sees it, and is deleted from there', async () => {
    const lookup = () =>
      desktop.run('secret-tool', ['lookup', 'service', 'com.lomarte.quorbel-desktop', 'account', 'session-token']).stdout;
    const token = 'eyJhbGciOiJIUzI1NiJ9.eyJvcmdhbml6YXRpb25JZCI6NH0.sig';
    await app.eval('main', (t) => window.__TEST_SHELL__.credentials.setSessionToken(t), token);
    assert.equal(lookup(), token);
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.credentials.getSessionToken()), token);
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.credentials.deleteSessionToken()), true);
    assert.equal(lookup(), '');
    assert.equal(await app.eval('main', () => window.__TEST_SHELL__.credentials.getSessionToken()), null);
  });
});

describe('settings store', () => {
  // Each case starts the app itself, some of them twice.
  const world = useWorld({ keyring: false, standIn: false, launch: false });
  let desktop;
  before(() => {
    ({ desktop } = world);
  });

  test('two windows set different keys at once and both survive a restart', async () => {
    let app = await launchApp(desktop);
    try {
      const start = (prefix) => {
        window.__sets = (async () => {
          const st = await window.__TEST_SHELL__.Store.load('quorbel-desktop.json');
          await Promise.all(Array.from({ length: 40 }, (_, i) => st.set(`${prefix}-${i}`, { i })));
        })();
      };
      await app.eval('main', start, 'main');
      await app.eval('floater', start, 'floater');
      await app.eval('main', () => window.__sets);
      await app.eval('floater', () => window.__sets);
    } finally {
      await app.quit();
    }
    const file = path.join(DATA_DIR(desktop), 'quorbel-desktop.json');
    assert.equal((fs.statSync(file).mode & 0o777).toString(8), '600');
    assert.equal(Object.keys(JSON.parse(fs.readFileSync(file, 'utf8'))).length, 80);
    app = await launchApp(desktop);
    try {
      const keys = await app.eval('floater', async () => (await window.__TEST_SHELL__.Store.load('quorbel-desktop.json')).keys());
      assert.equal(keys.filter((k) => k.startsWith('main-')).length, 40);
      assert.equal(keys.filter((k) => k.startsWith('floater-')).length, 40);
    } finally {
      await app.quit();
    }
  });

  test('a change followed at once by the exit is on disk', async () => {
    const app = await launchApp(desktop);
    try {
      // Without automatic saving, only the flush at exit writes it.
      await app.eval('main', async () => {
        const s = window.__TEST_SHELL__;
        const st = await s.Store.load('exit-test.json', { autoSave: false });
        await st.set('quitAt', 'now');
        setTimeout(() => s.process.exit(0), 0);
      });
      const file = path.join(DATA_DIR(desktop), 'exit-test.json');
      await waitFor(() => fs.existsSync(file), { what: 'the store written at exit' });
      assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), { quitAt: 'now' });
    } finally {
      await app.quit();
    }
  });

  test('a damaged settings file is moved aside and the app starts with an empty store', async () => {
    const file = path.join(DATA_DIR(desktop), 'quorbel-desktop.json');
    fs.writeFileSync(file, '{"user": {"id": 3}, "tru');
    const app = await launchApp(desktop);
    try {
      const r = await app.eval('main', async () => {
        const st = await window.__TEST_SHELL__.Store.load('quorbel-desktop.json');
        const before = await st.length();
        await st.set('user', { id: 4 });
        return { before, visible: await window.__TEST_SHELL__.getCurrentWindow().isVisible() };
      });
      assert.deepEqual(r, { before: 0, visible: true });
      const aside = fs.readdirSync(DATA_DIR(desktop)).filter((n) => n.startsWith('quorbel-desktop.json.unreadable-'));
      assert.equal(aside.length, 1);
      assert.equal(fs.readFileSync(path.join(DATA_DIR(desktop), aside[0]), 'utf8'), '{"user": {"id": 3}, "tru');
      assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), { user: { id: 4 } });
    } finally {
      await app.quit();
    }
  });
});

describe('real dialogs', () => {
  const world = useWorld({ windowManager: true, keyring: false, standIn: false });
  let desktop;
  let app;
  before(() => {
    ({ desktop, app } = world);
  });

  // Keys typed on the display, as a person would press them, into the dialog's window.
  async function pressIn(title, key) {
    const id = await waitFor(() => desktop.run('xdotool', ['search', '--name', title]).stdout.trim().split('\n')[0], {
      what: `the window "${title}"`,
    });
    desktop.run('xdotool', ['windowactivate', '--sync', id]);
    desktop.run('xdotool', ['key', key]);
  }

  test('the save dialog offers a bare file name in Downloads; a message box answers false when dismissed', async () => {
    await app.eval('main', () => {
      window.__saved = window.__TEST_SHELL__.dialog.save({
        title: 'Save the transcript',
        defaultPath: 'Transcript_Q3.txt',
        filters: [{ name: 'Text', extensions: ['txt'] }],
      });
    });
    await pressIn('Save the transcript', 'Return');
    assert.equal(await app.eval('main', () => window.__saved), path.join(desktop.home, 'Downloads/Transcript_Q3.txt'));
    await app.eval('main', () => {
      window.__answer = window.__TEST_SHELL__.dialog.message('Delete this recording?', { title: 'Confirm delete', buttons: 'OkCancel' });
    });
    await pressIn('Confirm delete', 'Escape');
    assert.equal(await app.eval('main', () => window.__answer), false);
  });
  test("the shell double's table of calls gets the same answers from the real app", async () => {
    // The same table runs against the page's in-memory double in its unit tests.
    const table = JSON.parse(fs.readFileSync(CONTRACT, 'utf8'));
    const calls = JSON.parse(JSON.stringify(table.calls).replaceAll('$HOME', desktop.home));
    const got = await app.eval('main', async (list) => {
      const s = window.__TEST_SHELL__;
      const out = [];
      for (const c of list) {
        const headers = c.headers && Object.fromEntries(Object.entries(c.headers).map(([k, v]) => [k, encodeURIComponent(v)]));
        const args = c.bytes !== undefined ? new TextEncoder().encode(c.bytes) : c.args;
        out.push(await s.invoke(c.cmd, args, headers ? { headers } : undefined).then((ok) => ({ ok: ok ?? null }), (e) => ({ error: String(e) })));
      }
      return out;
    }, calls);
    const differ = calls
      .map((c, i) => ({ call: `${c.cmd} ${JSON.stringify(c.args ?? c.headers)}`, want: 'error' in c ? { error: c.error } : { ok: c.ok }, got: got[i] }))
      .filter((d) => JSON.stringify(d.want) !== JSON.stringify(d.got));
    assert.deepEqual(differ, []);
  });

  test('wrongly typed arguments to every granted plugin command are rejected and the app keeps running', async () => {
    // Commands that read no argument: only the shape of their arguments can be wrong. Calling
    // them with any object would do their work (restart the app, enable launch at login, ...).
    const takesNothing = [
      'app|bundle_type', 'app|default_window_icon', 'app|identifier', 'app|name', 'app|register_listener',
      'app|collect_garbage', 'app|release_memory', 'app|remove_listener', 'app|shell_version', 'app|supports_multiple_windows', 'app|version',
      'autostart|disable', 'autostart|enable', 'autostart|is_enabled', 'credentials|delete', 'credentials|get',
      'deep-link|get_current', 'process|restart', 'updater|check', 'updater|download_and_install', 'updater|install',
      'webview|get_all_webviews', 'webview|internal_toggle_devtools', 'webview|webview_position',
      'webview|webview_size', 'webview|create_webview_window',
    ].map((c) => `plugin:${c}`);
    // Every argument name the plugins read, each of a type it never has.
    const wrong = {
      label: 5, path: 5, paths: 5, directory: 5, rid: 'x', id: 5, event: 5, target: 5, message: 5, url: 5, key: 5,
      value: { not: 'a value' }, code: 'x', items: 5, options: 5, notifications: 5, len: 'x', offset: 'x',
      handler: 5, onEvent: 5, autoSave: 'x', ext: 5, recursive: 'x', title: 5, rgba: 5, width: 'x', height: 'x',
      position: 'x', icon: 'x', menu: 'x', x: 'x', y: 'x',
    };
    const r = await app.eval('main', async (wrongArgs, nothing) => {
      const s = window.__TEST_SHELL__;
      const granted = (await s.invoke('plugin:test|granted_commands')).filter(
        (c) => c.startsWith('plugin:') && !c.startsWith('plugin:test|'),
      );
      const settle = (cmd, args) =>
        s.invoke(cmd, args).then((v) => ({ ok: true, v: JSON.stringify(v)?.slice(0, 80) }), (e) => ({ ok: false, e: String(e) }));
      const out = [];
      for (const cmd of granted) {
        out.push({ cmd, shape: await settle(cmd, [5]), typed: nothing.includes(cmd) ? null : await settle(cmd, wrongArgs) });
      }
      return { out, version: await s.invoke('plugin:app|version') };
    }, wrong, takesNothing);
    assert.ok(r.out.length > 150, `only ${r.out.length} granted commands`);
    for (const name of takesNothing) assert.ok(r.out.some((c) => c.cmd === name), `${name} is not granted: drop it from the list`);
    const accepted = r.out.filter((c) => c.shape.ok || c.typed?.ok).map((c) => `${c.cmd}: ${JSON.stringify(c)}`);
    assert.deepEqual(accepted, []);
    for (const c of r.out) assert.match(c.shape.e, /the arguments are not a JSON object/, c.cmd);
    // Still running, and still answering.
    assert.equal(r.version, '1.0.2');
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.invoke('plugin:app|version')), '1.0.2');
  });
});
