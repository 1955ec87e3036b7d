import assert from 'node:assert/strict';
import net from 'node:net';
import os from 'node:os';
import { after, before, test } from 'node:test';

import { startServer } from './server.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());

test('answers in the envelope, logs requests and allows only the app origin', async () => {
  const res = await fetch(`${s.url}/api/health`, { headers: { Origin: 'app://localhost' } });
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('access-control-allow-origin'), 'app://localhost');
  assert.deepEqual((await res.json()).data.ok, true);
  const other = await fetch(`${s.url}/api/health`, { headers: { Origin: 'http://evil.example' } });
  assert.equal(other.headers.get('access-control-allow-origin'), null);
  assert.equal(s.log.at(-1).path, '/api/health');
});

test('scripted faults: status, html, refuse, hang', async () => {
  s.fault({ path: '/api/health', kind: 'status', status: 402, body: { error: 'storage_full' }, times: 1 });
  const r402 = await fetch(`${s.url}/api/health`);
  assert.equal(r402.status, 402);
  assert.equal((await r402.json()).error, 'storage_full');
  assert.equal((await fetch(`${s.url}/api/health`)).status, 200, 'a fault with times=1 is used once');

  s.fault({ path: '/api/health', kind: 'html', status: 503, times: 1 });
  const html = await fetch(`${s.url}/api/health`);
  assert.equal(html.status, 503);
  assert.match(await html.text(), /<html>/);

  s.fault({ path: '/api/health', kind: 'refuse', times: 1 });
  await assert.rejects(fetch(`${s.url}/api/health`));

  s.fault({ path: '/api/health', kind: 'hang', times: 1 });
  await assert.rejects(fetch(`${s.url}/api/health`, { signal: AbortSignal.timeout(300) }));
  s.clearFaults();
});

/** Whether a TCP connection to `host`:`port` is accepted ('connected') or the error code. */
function tryConnect(host, port) {
  return new Promise((resolve) => {
    const c = net.connect({ host, port, timeout: 3000 }, () => {
      c.destroy();
      resolve('connected');
    });
    c.on('timeout', () => {
      c.destroy();
      resolve('timeout');
    });
    c.on('error', (err) => resolve(err.code));
  });
}

test('listens on loopback only', async () => {
  assert.match(s.url, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.equal(await tryConnect('127.0.0.1', s.port), 'connected');
  // Another loopback address reaches a server on all interfaces but not one bound to 127.0.0.1,
  // so the check holds on a machine without a network too; the machine's own addresses as well.
  const others = ['127.0.0.2'];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list ?? []) if (!a.internal && !a.address.startsWith('fe80:')) others.push(a.address);
  }
  for (const host of others) assert.equal(await tryConnect(host, s.port), 'ECONNREFUSED', host);
});
