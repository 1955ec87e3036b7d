// A page whose process stops for good on its main thread (the web engine has been seen to
// deadlock there): the host notices that the page no longer answers, ends its web process and
// loads both pages again, the user still signed in and the history the same; and a quit while the
// page cannot run it ends the app anyway, with exit code 0.
//
// The driver's session ends with the pages' process, so what the pages show once they are back is
// read from the X server (looks.mjs): both windows must look as they did before.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { addRecording } from '../../devserver/routes/seed.mjs';
import { APP, gdbus, sleep, startFake, waitFor, xWindows } from './harness.mjs';
import { alike, bothWindows } from './looks.mjs';
import { keepSignedIn, standInSession, useWorld } from './session.mjs';

const EMAIL = 'stuck@example.com';
const TITLES = ['Monday planning', 'Design review'];
// What the host logs when it brings the pages back (both share the stuck process: either may be
// found first), and when it ends the app without its page.
const BROUGHT_BACK = /\[shell\] the page of window "(main|floater)" has not answered for 10 s; ending its web process and loading the pages again/;
const ENDED = /\[shell\] quitting: its page does not answer; the app ends without it/;

describe('a page that stops answering', () => {
  const world = useWorld({
    windowManager: true,
    launch: false,
    async prepare({ server }) {
      await standInSession(server, EMAIL, { name: 'Sam', tandc: true });
      for (const title of TITLES) addRecording(server.ctx, EMAIL, { row: { file_name: title } });
    },
  });
  let desktop;
  let exitFile;
  let wrapper;
  before(async () => {
    ({ desktop } = world);
    // The executable behind a script that notes its exit code.
    exitFile = path.join(desktop.root, 'exit-code');
    wrapper = path.join(desktop.root, 'app.sh');
    fs.writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@"\necho $? > '${exitFile}'\n`, { mode: 0o755 });
  });

  /** The app signed in (through the login screen the first time: the keyring keeps the session),
   *  on the history list with the seeded recordings; its main window on the display. */
  async function started() {
    fs.rmSync(exitFile, { force: true });
    const app = await world.launch({ binary: wrapper });
    await keepSignedIn(app, EMAIL);
    await world.page.go('#/history');
    for (const title of TITLES) await world.page.waitForText(title);
    const main = await waitFor(() => xWindows(desktop).find((w) => w.title === 'VevurIviru' && w.width === 1000), { what: 'the main window' });
    return { app, main };
  }

  /** The web processes the app started (both windows' pages share one). */
  const webProcesses = (app) => {
    const table = spawnSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' }).stdout.trim().split('\n');
    const rows = table.map((l) => l.trim().split(/\s+/)).map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm }));
    const mine = new Set([app.driverPid]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const r of rows) if (mine.has(r.ppid) && !mine.has(r.pid)) (mine.add(r.pid), (grew = true));
    }
    return rows.filter((r) => mine.has(r.pid) && r.comm.startsWith('WebKitWebProces')).map((r) => r.pid);
  };

  /** Stops the main window's page for good (its process's main thread; the floater's page shares it). */
  async function block(app) {
    // Asked after this script has answered: the driver's own call would never be.
    await app.eval('main', () => void setTimeout(() => window.__TEST_SHELL__.invoke('plugin:test|block_page')));
    return Date.now();
  }

  // The pages' process stopped on its main thread, or gone (a crash of the engine).
  const ends = [
    { how: 'stops answering', logged: BROUGHT_BACK, end: block },
    {
      how: 'crashes',
      logged: /\[shell\] the web process of window "(main|floater)" crashed; loading its page again/,
      end(app) {
        const [pid, ...more] = webProcesses(app);
        assert.ok(pid && more.length === 0, 'one web process');
        process.kill(pid, 'SIGKILL');
        return Date.now();
      },
    },
  ];
  for (const e of ends) test(`the pages' process ${e.how}: the host brings both pages back within 20 s, signed in, on the same route with the same history`, async () => {
    const { app, main } = await started();
    const shown = await bothWindows(app, desktop, main);
    const before = await shown.steady();
    // Each page marked, so that only a page loaded anew looks as before again.
    for (const label of ['main', 'floater']) await app.eval(label, () => (document.body.style.filter = 'invert(1)'));
    const marked = await shown.steady();
    marked.forEach((look, i) => assert.ok(!alike(look, before[i], shown.windows[i].tolerance), `window ${i} marked`));

    const ended = await e.end(app);
    await waitFor(() => e.logged.test(app.output()), { what: 'the host to see the pages end', timeout: 20_000, interval: 100 });
    await waitFor(() => shown.same(shown.look(), before), { what: 'both pages back as they were', timeout: 20_000, interval: 100 });
    const took = Date.now() - ended;
    assert.ok(took < 20_000, `both pages back after ${took} ms`);
    assert.match(app.output(), /\[shell\] loading the page of window "floater" again/);
    assert.doesNotMatch(app.output(), ENDED);
    await app.quit();
  });

  // Each way the user quits, while the page cannot run the quit: the app ends with code 0 within 5 s.
  const quits = [
    { how: "the main window's close", quit: ({ main }) => assert.equal(desktop.run('wmctrl', ['-i', '-c', main.id]).status, 0) },
    {
      how: "the tray's Quit",
      async prepare() {
        this.watcher = await startFake(desktop, 'watcher');
      },
      quit({ app }) {
        const reg = this.watcher.events.findLast((e) => e.registered);
        const item = ['--dest', reg.busName, '--object-path', reg.path];
        const menuPath = gdbus(desktop, [...item, '--method', 'org.freedesktop.DBus.Properties.Get'], ['org.kde.StatusNotifierItem', 'Menu']);
        const menu = ['--dest', reg.busName, '--object-path', menuPath.match(/objectpath '([^']+)'/)[1]];
        const layout = gdbus(desktop, [...menu, '--method', 'com.canonical.dbusmenu.GetLayout'], ['0', '-1', '[]']);
        const quitId = layout.match(/\((\d+), \{[^}]*'label': <'Quit'>/)[1];
        gdbus(desktop, [...menu, '--method', 'com.canonical.dbusmenu.Event'], [quitId, "'clicked'", '<0>', '0']);
        assert.ok(app);
      },
    },
  ];
  for (const q of quits) {
    test(`${q.how} while the page does not answer ends the app with exit code 0 within 5 s`, async () => {
      await q.prepare?.();
      const running = await started();
      if (q.watcher) await waitFor(() => q.watcher.events.some((e) => e.registered), { what: 'the tray icon' });
      await block(running.app);
      // The page has stopped: a probe sent since is unanswered (the verdict is 10 s away).
      await sleep(2500);
      const asked = Date.now();
      await q.quit(running);
      await waitFor(() => fs.existsSync(exitFile) && fs.readFileSync(exitFile, 'utf8').trim() !== '', {
        what: 'the exit',
        timeout: 15_000,
        interval: 50,
      });
      const took = Date.now() - asked;
      assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
      assert.ok(took < 5000, `ended ${took} ms after the quit`);
      assert.match(running.app.output(), ENDED);
      assert.doesNotMatch(running.app.output(), BROUGHT_BACK);
      await running.app.quit();
    });
  }
});
