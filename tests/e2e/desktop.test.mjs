// Desktop integration end to end: one running copy with the link hand-over, window operations
// under a window manager, the tray icon seen by a stand-in panel, notifications, launch at login
// and signed updates served from loopback.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP, gdbus, startFake, waitFor, xWindows } from './harness.mjs';
import { useWorld } from './session.mjs';

const ARCH = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch;

/** The main (1000 wide) or floater (small) window of the app on the display; GDK's 10 x 10 group leader is neither. */
function xWindow(desktop, which) {
  return xWindows(desktop).find(
    (w) =>
      w.title === 'VevurIviru' &&
      (which === 'main' ? w.width === 1000 : w.width < 300 && w.height < 100 && !(w.width === 10 && w.height === 10)),
  );
}

/** The windows the window manager manages (the root window's _NET_CLIENT_LIST), as numbers. */
function clientList(desktop) {
  const out = desktop.run('xprop', ['-root', '_NET_CLIENT_LIST']).stdout ?? '';
  return (out.match(/0x[0-9a-f]+/g) ?? []).map(Number);
}

/** The window that holds window `id` (under a window manager, its frame). */
function frameOf(desktop, id) {
  return (desktop.run('xwininfo', ['-id', id, '-children']).stdout ?? '').match(/Parent window id: (0x[0-9a-f]+)/)?.[1];
}

/** An update server on loopback whose answers a test switches. */
async function startUpdateServer(dir) {
  const run = (args) => {
    const r = spawnSync('minisign', args, { cwd: dir, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
  };
  run(['-G', '-W', '-p', 'ours.pub', '-s', 'ours.sec']);
  run(['-G', '-W', '-p', 'theirs.pub', '-s', 'theirs.sec']);
  const artifact = Buffer.alloc(300000, 7);
  fs.writeFileSync(path.join(dir, 'update.tar.gz'), artifact);
  run(['-S', '-s', 'ours.sec', '-m', 'update.tar.gz', '-t', 'VevurIviru 1.0.3']);
  run(['-S', '-s', 'theirs.sec', '-m', 'update.tar.gz', '-x', 'theirs.minisig']);
  const b64 = (name) => Buffer.from(fs.readFileSync(path.join(dir, name))).toString('base64');

  const state = { mode: 'valid', requests: [] };
  const server = http.createServer((req, res) => {
    state.requests.push(req.url);
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url.startsWith('/updates/')) {
      if (state.mode === 'none') return res.writeHead(204).end();
      const signature = {
        valid: b64('update.tar.gz.minisig'),
        tampered: b64('update.tar.gz.minisig'),
        'other-key': b64('theirs.minisig'),
        'garbled-signature': 'bm90IGEgc2lnbmF0dXJl',
      }[state.mode];
      const manifest = {
        version: '1.0.3',
        notes: 'Fixes',
        pub_date: '2025-01-01T00:00:00Z',
        platforms: { [`linux-${ARCH}`]: { url: `${base}/download/update.tar.gz`, signature } },
      };
      return res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(manifest));
    }
    if (req.url === '/download/update.tar.gz') {
      const body = Buffer.from(artifact);
      if (state.mode === 'tampered') body[1234] ^= 0xff;
      return res.writeHead(200, { 'Content-Length': body.length }).end(body);
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const pubkey = fs.readFileSync(path.join(dir, 'ours.pub'), 'utf8');
  // The id the signing tool prints for the other key, as the refusal must name it.
  const theirsId = fs.readFileSync(path.join(dir, 'theirs.pub'), 'utf8').match(/minisign public key ([0-9A-F]+)/)[1];
  return { state, server, pubkey, theirsId, url: `http://127.0.0.1:${server.address().port}` };
}

describe('desktop integration under a window manager', () => {
  // No keyring and no stand-in: nothing here signs in.
  const world = useWorld({ windowManager: true, keyring: false, standIn: false, launch: false });
  let desktop;
  let app;
  let updates;
  let notifications;

  before(async () => {
    ({ desktop } = world);
    notifications = await startFake(desktop, 'notifications');
    const keys = fs.mkdtempSync(path.join(desktop.root, 'keys-'));
    updates = await startUpdateServer(keys);
    app = await world.launch({
      extraEnv: { VEVURIVIRU_TEST_UPDATE_BASE_URL: updates.url, VEVURIVIRU_TEST_UPDATER_PUBKEY: updates.pubkey },
    });
    await waitFor(() => xWindow(desktop, 'main'), { what: 'the main window' });
  });
  after(() => updates?.server.close());

  test('a second launch hands its link to the running copy and leaves without a window', async () => {
    await app.eval('main', async () => {
      window.__links = [];
      await window.__TEST_SHELL__.deepLink.onOpenUrl((urls) => window.__links.push(urls));
    });
    const windowsBefore = xWindows(desktop).filter((w) => w.title === 'VevurIviru').length;
    // A copy that waited for anything (a lock, an answer that never comes) runs into the time-out
    // and has no exit status; how quick it is otherwise depends on the machine's load.
    const second = spawnSync(APP, ['vevuriviru://share/abc'], { env: desktop.env, encoding: 'utf8', timeout: 10000 });
    assert.equal(second.status, 0, second.stderr);
    const links = await waitFor(() => app.eval('main', () => (window.__links.length ? window.__links : null)), {
      what: 'the link in main',
    });
    assert.deepEqual(links, [['vevuriviru://share/abc']]);
    assert.deepEqual(await app.eval('main', () => window.__TEST_SHELL__.deepLink.getCurrent()), ['vevuriviru://share/abc']);

    // No argument, two arguments, and a link broken at "|" (two arguments): nothing reaches the
    // page. A good link handed over after them arrives after anything they caused would have.
    for (const args of [[], ['vevuriviru://share/abc', 'vevuriviru://share/def'], ['vevuriviru://share/a', 'b']]) {
      const r = spawnSync(APP, args, { env: desktop.env, encoding: 'utf8', timeout: 10000 });
      assert.equal(r.status, 0, `${JSON.stringify(args)}: ${r.stderr}`);
    }
    assert.equal(spawnSync(APP, ['vevuriviru://share/last'], { env: desktop.env, timeout: 10000 }).status, 0);
    const all = await waitFor(() => app.eval('main', () => (window.__links.length >= 2 ? window.__links : null)), {
      what: 'the last link in main',
    });
    assert.deepEqual(all, [['vevuriviru://share/abc'], ['vevuriviru://share/last']]);
    assert.equal(xWindows(desktop).filter((w) => w.title === 'VevurIviru').length, windowsBefore);
  });

  test('the floater shown is kept above and out of the taskbar; its size follows the page', async () => {
    const sizes = await app.eval('floater', async () => {
      const s = window.__TEST_SHELL__;
      window.__sizes = [];
      await s.getCurrentWindow().onResized((size) => window.__sizes.push(size));
      await s.getCurrentWindow().show();
      return null;
    });
    assert.equal(sizes, null);
    const floater = await waitFor(() => xWindow(desktop, 'floater'), { what: 'the floater on the display' });
    const state = () => desktop.run('xprop', ['-id', floater.id, '_NET_WM_STATE']).stdout;
    await waitFor(() => /_NET_WM_STATE_ABOVE/.test(state()) && /_NET_WM_STATE_SKIP_TASKBAR/.test(state()), {
      what: `keep-above and skip-taskbar on the floater (${state()})`,
    });

    await app.eval('floater', () => window.__TEST_SHELL__.getCurrentWindow().setSize({ width: 190, height: 48 }));
    await waitFor(() => xWindow(desktop, 'floater')?.width === 190, { what: 'the floater at 190 wide' });
    assert.deepEqual(await app.eval('floater', () => window.__TEST_SHELL__.getCurrentWindow().innerSize()), {
      width: 190,
      height: 48,
    });
    const resized = await waitFor(() => app.eval('floater', () => window.__sizes.find((s) => s.width === 190)), {
      what: 'a resize event',
    });
    assert.deepEqual(resized, { width: 190, height: 48 });

    // Hidden and shown again at once, it is still above the others and out of the taskbar. The
    // window manager drops the state of a window it lets go; when it deals with the hide only
    // after the show has set that state anew, the state is gone unless the app sets it again
    // once the window is mapped. The window manager is held still over the hide and show, so it
    // always deals with both afterwards; the hints are read once it has let the floater go and
    // taken it back into a new frame (before that, they are the ones from before the hide).
    const floaterWindow = (op) => app.eval('floater', (o) => window.__TEST_SHELL__.getCurrentWindow()[o](), op);
    const frame = frameOf(desktop, floater.id);
    process.kill(desktop.wm.pid, 'SIGSTOP');
    try {
      await floaterWindow('hide');
      await floaterWindow('show');
      // One more call: the app's event loop has turned, and with it sent the show to the X server.
      await floaterWindow('isVisible');
    } finally {
      process.kill(desktop.wm.pid, 'SIGCONT');
    }
    await waitFor(
      () => {
        const now = frameOf(desktop, floater.id);
        return now && now !== frame && clientList(desktop).includes(Number(floater.id));
      },
      { what: 'the floater let go and taken back by the window manager' },
    );
    await waitFor(() => /_NET_WM_STATE_ABOVE/.test(state()) && /_NET_WM_STATE_SKIP_TASKBAR/.test(state()), {
      what: 'keep-above and skip-taskbar after hide and show',
    });
    await floaterWindow('hide');
  });

  test('a close request on main with a preventing handler leaves the window and delivers the event', async () => {
    await app.eval('main', async () => {
      // The page's own handler quits (tested with the quit flow); this test is about the request.
      window.__TEST_FRAME__.keepRunningOnClose();
      window.__closeRequests = 0;
      await window.__TEST_SHELL__.getCurrentWindow().onCloseRequested((e) => {
        e.preventDefault();
        window.__closeRequests += 1;
      });
    });
    const main = xWindow(desktop, 'main');
    const r = desktop.run('wmctrl', ['-i', '-c', main.id]);
    assert.equal(r.status, 0, r.stderr);
    // The shell hands the request to a listening page instead of closing: once it arrived, the
    // window was kept.
    await waitFor(() => app.eval('main', () => window.__closeRequests === 1), { what: 'the close request in main' });
    assert.ok(xWindow(desktop, 'main'), 'main is still on the display');
    assert.equal(await app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().isVisible()), true);
  });

  test('minimising main is seen by the page as a state and a resize; unminimise restores it', async () => {
    await app.eval('main', async () => {
      window.__mainSizes = 0;
      await window.__TEST_SHELL__.getCurrentWindow().onResized(() => (window.__mainSizes += 1));
    });
    const main = xWindow(desktop, 'main');
    assert.equal(desktop.run('xdotool', ['windowminimize', main.id]).status, 0);
    await waitFor(() => app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().isMinimized()), {
      what: 'main minimised',
    });
    assert.ok((await app.eval('main', () => window.__mainSizes)) >= 1);
    await app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().unminimize());
    await waitFor(async () => !(await app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().isMinimized())), {
      what: 'main restored',
    });
  });

  test('the tray fails without a watcher; with one it registers, lists the menu and Activate shows main', async () => {
    const setup = async () => {
      const s = window.__TEST_SHELL__;
      window.__clicked = [];
      try {
        const menu = await s.Menu.new({
          items: [
            { id: 'show', text: 'Show', action: (id) => window.__clicked.push(id) },
            { id: 'toggle-floater', text: 'Show/hide floating widget', action: (id) => window.__clicked.push(id) },
            { id: 'quit', text: 'Quit', action: (id) => window.__clicked.push(id) },
          ],
        });
        const icon = await s.app.defaultWindowIcon();
        window.__tray = await s.TrayIcon.new({
          icon,
          menu,
          showMenuOnLeftClick: false,
          action: (e) => {
            if (e.type === 'Click' && e.button === 'Left' && e.buttonState === 'Up') {
              const w = s.getCurrentWindow();
              w.show().then(() => w.setFocus());
            }
          },
        });
        return 'created';
      } catch (err) {
        return `failed: ${err}`;
      }
    };
    const without = await app.eval('main', setup);
    assert.match(without, /^failed: could not create the tray icon: no StatusNotifierWatcher/);

    const watcher = await startFake(desktop, 'watcher');
    assert.equal(await app.eval('main', setup), 'created');
    const reg = await waitFor(() => watcher.events.find((e) => e.registered), { what: 'the item registration' });
    const item = ['--dest', reg.busName, '--object-path', reg.path];
    const prop = (name) =>
      gdbus(desktop, [...item, '--method', 'org.freedesktop.DBus.Properties.Get'], ['org.kde.StatusNotifierItem', name]);
    assert.match(prop('ItemIsMenu'), /false/);
    assert.match(prop('IconPixmap'), /\[\(32, 32, /);
    const menuPath = prop('Menu').match(/objectpath '([^']+)'/)[1];
    const menuTarget = ['--dest', reg.busName, '--object-path', menuPath];
    const layout = gdbus(desktop, [...menuTarget, '--method', 'com.canonical.dbusmenu.GetLayout'], ['0', '-1', '[]']);
    assert.deepEqual([...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]), [
      'Show',
      'Show/hide floating widget',
      'Quit',
    ]);

    // A click in the desktop's menu reaches the item's action.
    const toggleId = layout.match(/\((\d+), \{[^}]*'label': <'Show\/hide floating widget'>/)[1];
    gdbus(desktop, [...menuTarget, '--method', 'com.canonical.dbusmenu.Event'], [toggleId, "'clicked'", '<0>', '0']);
    await waitFor(() => app.eval('main', () => window.__clicked.includes('toggle-floater')), { what: 'the menu click' });

    await app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().hide());
    await waitFor(async () => !(await app.eval('main', () => window.__TEST_SHELL__.getCurrentWindow().isVisible())), {
      what: 'main hidden',
    });
    gdbus(desktop, [...item, '--method', 'org.kde.StatusNotifierItem.Activate'], ['10', '10']);
    await waitFor(
      () =>
        app.eval('main', async () => {
          const w = window.__TEST_SHELL__.getCurrentWindow();
          return (await w.isVisible()) && (await w.isFocused());
        }),
      { what: 'main visible and focused after Activate' },
    );
  });

  test('a notification reaches the notification service with its title and body', async () => {
    const r = await app.eval('main', async () => {
      const n = window.__TEST_SHELL__.notification;
      return {
        granted: await n.isPermissionGranted(),
        asked: await n.requestPermission(),
        id: await n.sendNotification({ title: 'Recording saved', body: 'Saved on this device.' }),
      };
    });
    assert.equal(r.granted, true);
    assert.equal(r.asked, 'granted');
    const shown = await waitFor(() => notifications.events.find((e) => e.notify), { what: 'Notify' });
    assert.equal(shown.notify.summary, 'Recording saved');
    assert.equal(shown.notify.body, 'Saved on this device.');
    assert.equal(shown.notify.app_name, 'VevurIviru');
    assert.equal(r.id, shown.notify.id);
  });

  test('launch at login writes an entry that starts the program with no arguments, and removes it', async () => {
    const entry = path.join(desktop.home, '.config', 'autostart', 'VevurIviru.desktop');
    assert.equal(await app.eval('main', () => window.__TEST_SHELL__.autostart.isEnabled()), false);
    await app.eval('main', () => window.__TEST_SHELL__.autostart.enable());
    const text = fs.readFileSync(entry, 'utf8');
    assert.match(text, /^\[Desktop Entry\]$/m);
    assert.match(text, /^Name=VevurIviru$/m);
    const exec = text.match(/^Exec=(.*)$/m)[1];
    assert.equal(exec, fs.realpathSync(APP));
    assert.equal(await app.eval('main', () => window.__TEST_SHELL__.autostart.isEnabled()), true);
    await app.eval('main', () => window.__TEST_SHELL__.autostart.disable());
    assert.equal(fs.existsSync(entry), false);
    assert.equal(await app.eval('main', () => window.__TEST_SHELL__.autostart.isEnabled()), false);
  });

  test('updates: a validly signed one downloads; tampered data, another key and a garbled signature are refused', async () => {
    const attempt = () =>
      app.eval('main', async () => {
        const u = window.__TEST_SHELL__.updater;
        let update;
        try {
          update = await u.check();
        } catch (err) {
          return { check: `refused: ${err}` };
        }
        if (!update) return { check: 'none' };
        const events = [];
        let download = 'ok';
        try {
          await update.download((e) => events.push(e.event));
        } catch (err) {
          download = `refused: ${err}`;
        }
        const install = await update.install().then(
          () => 'installed',
          (e) => String(e),
        );
        return { check: update.version, current: update.currentVersion, download, events: [...new Set(events)], install };
      });

    updates.state.mode = 'valid';
    const valid = await attempt();
    assert.deepEqual(
      { ...valid, install: undefined },
      { check: '1.0.3', current: '1.0.2', download: 'ok', events: ['Started', 'Progress', 'Finished'], install: undefined },
    );
    assert.match(valid.install, /not supported on Linux/);
    assert.ok(updates.state.requests.includes(`/updates/linux/${ARCH}/1.0.2`), updates.state.requests.join(' '));

    updates.state.mode = 'tampered';
    const tampered = await attempt();
    assert.equal(tampered.check, '1.0.3');
    assert.match(tampered.download, /^refused: the downloaded update is refused: its signature does not verify/);
    assert.ok(!tampered.events.includes('Finished'));

    updates.state.mode = 'other-key';
    assert.ok(
      (await attempt()).check.startsWith(`refused: the update is refused: it was signed with key ${updates.theirsId}, not with this program's`),
    );
    updates.state.mode = 'garbled-signature';
    assert.match((await attempt()).check, /^refused: the update is refused: its signature is unusable/);
    updates.state.mode = 'none';
    assert.equal((await attempt()).check, 'none');
  });
});

test('the desktop entry registers both link schemes and installs the icons beside the executable', () => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vev-entry-'));
  try {
    const script = path.resolve(import.meta.dirname, '../../scripts/install-desktop-entry.sh');
    const r = spawnSync('bash', [script, APP, data], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const entry = fs.readFileSync(path.join(data, 'applications', 'vevuriviru.desktop'), 'utf8');
    assert.match(entry, /^MimeType=x-scheme-handler\/vevuriviru;x-scheme-handler\/zivadazizu;$/m);
    assert.equal(entry.match(/^Exec=(.*)$/m)[1], `${APP} %u`);
    assert.match(entry, /^Icon=vevuriviru$/m);
    for (const size of ['16x16', '32x32', '48x48', '64x64', '128x128', '256x256']) {
      const png = fs.readFileSync(path.join(data, 'icons', 'hicolor', size, 'apps', 'vevuriviru.png'));
      assert.equal(png.readUInt32BE(16), Number(size.split('x')[0]), size); // the PNG header's width
    }
  } finally {
    fs.rmSync(data, { recursive: true, force: true });
  }
});

describe('desktop integration with nothing on the desktop', () => {
  const world = useWorld({ keyring: false, standIn: false, args: ['zivadazizu://action-items?bucket=overdue'] });
  let app;
  before(() => {
    ({ app } = world);
  });

  test('the start-up link is the current one', async () => {
    assert.deepEqual(await app.eval('main', () => window.__TEST_SHELL__.deepLink.getCurrent()), [
      'zivadazizu://action-items?bucket=overdue',
    ]);
  });

  test('no notification service, no update key: clear refusals', async () => {
    const r = await app.eval('main', async () => {
      const s = window.__TEST_SHELL__;
      const text = (p) => p.then(() => 'resolved', (e) => String(e));
      return {
        notify: await text(s.notification.sendNotification({ title: 't', body: 'b' })),
        check: await text(s.updater.check()),
      };
    });
    assert.match(r.notify, /^could not show the notification: /);
    assert.match(r.check, /^updates are refused: this build has no key to verify them with/);
    const floater = await app.eval('floater', () =>
      window.__TEST_SHELL__.updater.check().then(() => 'resolved', (e) => String(e)),
    );
    assert.match(floater, /not allowed on window "floater"/);
  });
});
