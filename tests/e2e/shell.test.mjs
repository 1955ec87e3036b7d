// The shell end to end: windows, the embedded page, calls, channels and events.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import { before, describe, test } from 'node:test';

import { APP, waitFor, xWindows } from './harness.mjs';
import { useWorld } from './session.mjs';

/** When process `pid` started, in wall-clock milliseconds (to the kernel's clock tick). */
function processStartedAt(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const ticksPerSecond = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout);
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startTicks / ticksPerSecond) * 1000;
}

describe('shell', () => {
  const world = useWorld({ keyring: false, standIn: false });
  let desktop;
  let app;
  before(() => {
    ({ desktop, app } = world);
  });

  test('main is shown 1000x700 titled VevurIviru; floater exists hidden, 220x72, undecorated', async () => {
    const shown = await waitFor(() => xWindows(desktop).find((w) => w.title === 'VevurIviru' && w.width === 1000), {
      what: 'the main window on the display',
    });
    assert.equal(shown.height, 700);
    const floater = await app.eval('floater', async () => {
      const s = window.__TEST_SHELL__;
      const w = s.getCurrentWindow();
      return { visible: await w.isVisible(), size: await w.innerSize(), decorated: await s.invoke('plugin:window|is_decorated', { label: 'floater' }) };
    });
    assert.deepEqual(floater, { visible: false, size: { width: 220, height: 72 }, decorated: false });
    const main = await app.eval('main', async () => {
      const w = window.__TEST_SHELL__.getCurrentWindow();
      return { visible: await w.isVisible(), title: await w.title() };
    });
    assert.deepEqual(main, { visible: true, title: 'VevurIviru' });
  });

  test('both windows load the same embedded document from the app origin', async () => {
    const read = () => ({
      href: location.href,
      origin: location.origin,
      label: window.__SHELL_META__.label,
      html: document.documentElement.outerHTML.length > 0,
      scripts: [...document.scripts].map((s) => s.getAttribute('src')),
      styles: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
    });
    const main = await app.eval('main', read);
    const floater = await app.eval('floater', read);
    // The page's router may already have moved main to a route of its own (a hash).
    assert.equal(main.href.split('#')[0], 'app://localhost/index.html');
    assert.equal(floater.href, 'app://localhost/index.html#/floater');
    assert.equal(main.origin, 'app://localhost');
    assert.deepEqual(floater.scripts, main.scripts);
    assert.deepEqual(floater.styles, main.styles);
    const pages = await app.eval('floater', async () => {
      const a = await (await fetch('/index.html')).text();
      const worklet = await fetch('/pcm-worklet-processor.js');
      const missing = await fetch('/no-such-file.js');
      return { size: a.length, rootDiv: a.includes('<div id="root">'), missing: missing.status, worklet: worklet.status };
    });
    assert.equal(pages.rootDiv, true);
    assert.equal(pages.missing, 404);
  });

  test("the floater's page starts only after main has painted, or 4 s after the start; only main may say it has", async () => {
    const mainPaint = await app.eval('main', () => {
      const e = performance.getEntriesByName('first-contentful-paint')[0];
      return e ? performance.timeOrigin + e.startTime : null;
    });
    const floaterStart = await app.eval('floater', () => performance.timeOrigin);
    assert.ok(mainPaint !== null, 'main reports no first contentful paint');
    // On a loaded machine main's page may not say within 4 s that it has shown its first screen;
    // then the app says so and lets the floater's page load anyway, but not before.
    if (app.output().includes("[shell] the first window's page did not report its first screen within 4 s")) {
      const started = processStartedAt(app.appPid());
      assert.ok(floaterStart - started >= 4000 - 30, `the floater's page started ${floaterStart - started} ms after the app`);
    } else {
      assert.ok(floaterStart > mainPaint, `the floater's page started at ${floaterStart}, main painted at ${mainPaint}`);
    }
    await assert.rejects(
      app.eval('floater', () => window.__TEST_SHELL__.invoke('plugin:window|first_screen_shown')),
      /plugin:window\|first_screen_shown not allowed on window "floater"/,
    );
  });

  test('a 10 MB raw body and two headers arrive byte-exact', async () => {
    const size = 10 * 1024 * 1024;
    const bytes = Buffer.alloc(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >> 13)) & 255;
    const expected = crypto.createHash('sha256').update(bytes).digest('hex');
    const r = await app.eval('main', async (n) => {
      const b = new Uint8Array(n);
      for (let i = 0; i < n; i++) b[i] = (i * 31 + (i >> 13)) & 255;
      return window.__TEST_SHELL__.invoke('plugin:test|echo', b, { headers: { 'x-first': 'one', 'x-second': 'two 2' } });
    }, size);
    assert.equal(r.length, size);
    assert.equal(r.sha256, expected);
    assert.equal(r.headers['x-first'], 'one');
    assert.equal(r.headers['x-second'], 'two 2');
    assert.equal(r.window, 'main');
  });

  test('an unknown command rejects with an error that names it', async () => {
    const err = await app.eval('main', () =>
      window.__TEST_SHELL__.invoke('system_audio_stopp').then(() => 'resolved', (e) => e),
    );
    assert.match(err, /system_audio_stopp/);
    assert.match(err, /not found/);
    const denied = await app.eval('floater', () =>
      window.__TEST_SHELL__.invoke('plugin:autostart|enable').then(() => 'resolved', (e) => e),
    );
    assert.match(denied, /not allowed/);
  });

  test('a channel delivers 1,000 messages in order, JSON and bytes', async () => {
    const r = await app.eval('main', async () => {
      const s = window.__TEST_SHELL__;
      const got = [];
      const ch = new s.Channel((m) => got.push(m));
      const sent = await s.invoke('plugin:test|channel_flood', { channel: ch, count: 1000 });
      const end = Date.now() + 10000;
      while (got.length < sent && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
      const order = got.map((m, i) => (i % 2 === 0 ? m.i : new Uint8Array(m)[0] + (new Uint8Array(m)[1] << 8)));
      return { sent, count: got.length, inOrder: order.every((v, i) => v === i) };
    });
    assert.deepEqual(r, { sent: 1000, count: 1000, inOrder: true });
  });

  test('an event emitted in the floater reaches main with the sender label', async () => {
    await app.eval('main', async () => {
      window.__events = [];
      await window.__TEST_SHELL__.listen('test://ping', (e) => window.__events.push(e));
    });
    await app.eval('floater', () => window.__TEST_SHELL__.emit('test://ping', { n: 1 }));
    const events = await app.eval('main', async () => {
      const end = Date.now() + 5000;
      while (window.__events.length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
      return window.__events;
    });
    assert.deepEqual(events, [{ event: 'test://ping', payload: { n: 1 }, source: 'floater' }]);
  });

  // A sandboxed frame is a page of another origin ("null") inside ours. The page's policy keeps
  // its own scripts from running, so the test's driver runs them there: a fetch to the call
  // address (sent without an Origin, with the frame as Referer), which the engine sends on and
  // only the native caller check refuses (it logs each refusal), and a form posted to it through
  // the window, which the policy the frame inherits stops before anything is sent (a form's
  // Origin "null" is refused natively too, see the native caller tests).
  test('a page not at the app origin cannot call anything: the engine sends its calls, the native side refuses them', async () => {
    for (const label of ['main', 'floater']) {
      const refused = (cmd, from) =>
        app.output().includes(`[shell] refused a call to ${cmd} in window "${label}": a POST from ${from}, not from the app's own page`);
      await app.eval(label, () => new Promise((resolve) => {
        const frame = document.createElement('iframe');
        frame.id = 'other-origin';
        frame.setAttribute('sandbox', 'allow-scripts allow-forms allow-top-navigation');
        frame.srcdoc = '<p>elsewhere</p>';
        frame.addEventListener('load', resolve, { once: true });
        document.body.appendChild(frame);
      }));
      await app.use(label);
      await app.driver.switchTo().frame(await app.driver.findElement({ id: 'other-origin' }));
      const origin = await app.driver.executeScript(`
        fetch('/__ipc/' + encodeURIComponent('plugin:app|version'), { method: 'POST', mode: 'no-cors', body: '{}' });
        return self.origin;`);
      assert.equal(origin, 'null', label);
      await waitFor(() => refused('plugin:app|version', 'no origin'), { what: `the refusal of the fetch from ${label}'s frame` });
      const stopped = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        document.addEventListener('securitypolicyviolation', (e) => done(e.violatedDirective), { once: true });
        const form = document.createElement('form');
        form.method = 'POST';
        form.enctype = 'text/plain';
        form.target = '_top';
        form.action = 'app://localhost/__ipc/' + encodeURIComponent('plugin:window|show');
        form.innerHTML = '<input name="label" value="floater">';
        document.body.appendChild(form);
        form.submit();`);
      assert.equal(stopped, 'form-action', label);
      await app.driver.switchTo().defaultContent();
      await app.eval(label, () => document.getElementById('other-origin').remove());
    }
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.getCurrentWindow().isVisible()), false);
  });

  // A live server on loopback, on a port the engine itself would load: only the shell's rule
  // keeps either window from going there, and it logs each refusal.
  test('navigation away from the app origin is refused in both windows; the server never hears of it', async () => {
    let requests = 0;
    const server = http.createServer((req, res) => {
      requests++;
      res.end('<p>elsewhere</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const target = `http://127.0.0.1:${server.address().port}`;
    try {
      assert.equal((await fetch(`${target}/check`)).status, 200, 'the server answers');
      requests = 0;
      for (const label of ['main', 'floater']) {
        await app.use(label);
        await app.driver.executeScript(`location.href = ${JSON.stringify(`${target}/evil?token=secret`)}`);
        const line = `[shell] refused to navigate window "${label}" away from the app origin (to ${target})`;
        await waitFor(() => app.output().includes(line), { what: `the refusal for ${label}` });
        assert.equal((await app.driver.getCurrentUrl()).split('#')[0], 'app://localhost/index.html', label);
      }
      assert.equal(requests, 0);
      assert.equal(app.output().includes('token=secret'), false, 'the address is logged without its path and query');
    } finally {
      server.close();
    }
  });

  test('an inline script put into the page does not run: the page is served under its security policy', async () => {
    for (const label of ['main', 'floater']) {
      const r = await app.eval(label, () => new Promise((resolve) => {
        window.__inlineRan = false;
        // The engine reports the refusal; an allowed script would have run before this fires.
        document.addEventListener('securitypolicyviolation', (e) => resolve({ directive: e.violatedDirective, ran: window.__inlineRan }), { once: true });
        const script = document.createElement('script');
        script.textContent = 'window.__inlineRan = true;';
        document.body.appendChild(script);
      }));
      assert.equal(r.ran, false, label);
      assert.match(r.directive, /^script-src/, label);
    }
    const policies = await app.eval('main', async () =>
      Promise.all(['/index.html', '/pcm-worklet-processor.js', '/no-such-file'].map(async (p) => (await fetch(p)).headers.get('content-security-policy'))),
    );
    const policy = policies[0];
    assert.deepEqual(policies, [policy, policy, policy], 'every answer of the app scheme, a missing file too');
    assert.match(policy, /^default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; connect-src 'self' blob: [^;]+; img-src 'self' data: blob: https:/);
    assert.match(policy, /object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'$/);
  });

  test('after a reload the next send on the old page channel fails and what the page held open is closed', async () => {
    const rid = await app.eval('floater', async () => {
      const s = window.__TEST_SHELL__;
      const ch = new s.Channel(() => {});
      await s.invoke('plugin:test|channel_keep', { channel: ch });
      const file = await s.path.join(await s.path.downloadDir(), 'held-open.txt');
      await s.fs.writeTextFile(file, 'held');
      const rid = await s.invoke('plugin:fs|open', { path: file, options: { read: true } });
      await s.invoke('plugin:fs|read', { rid, len: 2 });
      return rid;
    });
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.invoke('plugin:test|channel_send_kept')), true);
    await app.use('floater');
    await app.driver.executeScript('location.reload()');
    await waitFor(() => app.eval('floater', () => !!window.__TEST_SHELL__), { what: 'the reloaded page' });
    assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.invoke('plugin:test|channel_send_kept')), false);
    const after = await app.eval('floater', (r) => window.__TEST_SHELL__.invoke('plugin:fs|read', { rid: r, len: 2 }).then(
      () => 'read',
      (e) => String(e),
    ), rid);
    assert.match(after, /^no open file with id/);
  });
});

test('start-up without a display ends with exit code 101 and says what failed', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(APP, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /(Failed to setup app: |error while running the application: ).+/);
  assert.match(r.stderr, /display/);
});
