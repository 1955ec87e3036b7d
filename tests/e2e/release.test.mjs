// The shipped variant: the release build (no development or test settings) starts, offers no
// WebDriver automation (the test build, VEVURIVIRU_APP, shows the same request granted), and never
// talks to a server on this machine it is pointed at. The release executable comes from
// VEVURIVIRU_RELEASE_APP (the test command builds it).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { APP, UNDER_CI, freePort, startDesktop, waitFor, xWindows } from './harness.mjs';
import { startKeyring } from './session.mjs';

const RELEASE_APP = process.env.VEVURIVIRU_RELEASE_APP ?? path.resolve(import.meta.dirname, '../../build/release/vevuriviru');
// Without the release build these tests skip, except under CI, where they fail.
const SKIP = !fs.existsSync(RELEASE_APP) && !UNDER_CI ? `no release build at ${RELEASE_APP}` : false;

const IDENTIFIER = 'com.lomarte.quorbel-desktop';

/** Spawns `cmd` on the desktop (stopped with it) and collects what it writes. */
function spawnOn(desktop, cmd, args, env = desktop.env) {
  const child = spawn(cmd, args, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  desktop.extra.push(child);
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  return { child, output: () => output };
}

/** WebKitWebDriver on the desktop; `newSession` asks it to start `binary --automation`. */
async function startDriver(desktop) {
  const port = await freePort();
  spawnOn(desktop, 'WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1']);
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver' });
  return {
    async newSession(binary, browserName) {
      const options = { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } };
      const res = await fetch(`${base}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ capabilities: { alwaysMatch: browserName ? { browserName, ...options } : options } }),
        signal: AbortSignal.timeout(60000),
      });
      return { status: res.status, value: (await res.json()).value };
    },
    async endSession(id) {
      await fetch(`${base}/session/${id}`, { method: 'DELETE' });
    },
  };
}

/** A server on loopback that notes every request, and CONNECT requests when used as a proxy. */
async function startRecorder() {
  const requests = [];
  const tunnels = [];
  const server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    res.writeHead(404).end();
  });
  server.on('connect', (req, socket) => {
    tunnels.push(req.url);
    socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, requests, tunnels, close: () => new Promise((r) => server.close(r)) };
}

/** A signed-in user as an earlier run leaves one: the token in the keyring, the user in the settings. */
async function seedSession(desktop) {
  const store = spawn(
    'secret-tool',
    ['store', '--label=session', 'xdg:schema', `${IDENTIFIER}.Session`, 'service', IDENTIFIER, 'account', 'session-token'],
    { env: desktop.env, stdio: ['pipe', 'ignore', 'inherit'] },
  );
  store.stdin.end('eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJyZWxlYXNlIn0.c2lnbmF0dXJl');
  assert.equal(await new Promise((resolve) => store.on('exit', resolve)), 0, 'secret-tool could not store the token');
  const dir = path.join(desktop.home, '.local/share', IDENTIFIER);
  fs.mkdirSync(dir, { recursive: true });
  const user = { id: 'release-user', email: 'release@example.com', name: 'Release', tandc: true };
  fs.writeFileSync(path.join(dir, 'quorbel-desktop.json'), JSON.stringify({ user }), { mode: 0o600 });
}

/** Runs `fn` on a desktop of its own: each app there is the only running copy. */
async function onNewDesktop(fn) {
  const desktop = await startDesktop();
  try {
    return await fn(desktop);
  } finally {
    await desktop.stop();
  }
}

describe('the release build', { skip: SKIP }, () => {
  before(() => {
    assert.ok(fs.existsSync(RELEASE_APP), `no release build at ${RELEASE_APP} (set VEVURIVIRU_RELEASE_APP)`);
  });

  test('refuses a WebDriver session that the test build grants', async () => {
    const browserName = await onNewDesktop(async (desktop) => {
      const driver = await startDriver(desktop);
      const granted = await driver.newSession(APP);
      assert.equal(granted.status, 200, JSON.stringify(granted.value));
      await driver.endSession(granted.value.sessionId);
      return granted.value.capabilities.browserName;
    });
    // An app that enables automation names itself to the driver; the release build's engine
    // answers with no automation client, so the name cannot match and the driver gives up.
    const refused = await onNewDesktop(async (desktop) => (await startDriver(desktop)).newSession(RELEASE_APP, browserName));
    assert.equal(refused.status, 500, JSON.stringify(refused.value));
    assert.equal(refused.value.error, 'session not created');
    assert.match(refused.value.message, /match capabilities/);
  });

  test('ignores addresses on this machine and sends them nothing, signed in on Home', () =>
    onNewDesktop(async (desktop) => {
      await startKeyring(desktop);
      await seedSession(desktop);
      const local = await startRecorder();
      const proxy = await startRecorder();
      try {
        const env = {
          ...desktop.env,
          VEVURIVIRU_API_BASE_URL: `${local.url}/api`,
          VEVURIVIRU_WEB_BASE_URL: local.url,
          VEVURIVIRU_STREAMING_URL: `${local.url.replace('http:', 'ws:')}/v1/listen`,
          // The product's https servers are reached through this proxy, which notes each tunnel
          // asked for and closes it: the page's calls to its API show up there.
          https_proxy: proxy.url,
          HTTPS_PROXY: proxy.url,
          no_proxy: '',
          NO_PROXY: '',
        };
        const app = spawnOn(desktop, RELEASE_APP, [], env);
        await waitFor(() => xWindows(desktop).some((w) => w.title === 'VevurIviru' && w.width === 1000), {
          what: 'the main window',
          timeout: 30000,
        });
        for (const name of ['VEVURIVIRU_API_BASE_URL', 'VEVURIVIRU_WEB_BASE_URL', 'VEVURIVIRU_STREAMING_URL']) {
          await waitFor(() => app.output().includes(`[config] ${name} is ignored`), { what: `the app to ignore ${name}` });
        }
        await waitFor(() => proxy.tunnels.length > 0, { what: "the signed-in page's calls to the API", timeout: 30000 });
        assert.deepEqual(local.requests, []);
      } finally {
        await local.close();
        await proxy.close();
      }
    }));
});
