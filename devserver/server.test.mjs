import assert from 'node:assert/strict';
import http from 'node:http';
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

/** One request with exactly these headers (no Host unless given); resolves { status, body }. */
function rawRequest(method, path, headers, body = '') {
  return new Promise((resolve, reject) => {
    const options = { host: '127.0.0.1', port: s.port, method, path, setHost: false, headers: { ...headers, 'Content-Length': Buffer.byteLength(body) } };
    const req = http.request(options, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// A page in a browser must not switch faults on: a cross-site "simple" POST (text/plain, a form)
// needs no preflight, and DNS rebinding sends a foreign Host. Only JSON to a loopback Host is taken.
test('the admin routes take only JSON bodies sent to a loopback host', async () => {
  const probe = async () => (await fetch(`${s.url}/probe-admin`)).status;
  const fault = JSON.stringify({ path: '/probe-admin', kind: 'status', status: 599 });
  const loopback = `127.0.0.1:${s.port}`;
  const refused = [
    { host: loopback, type: 'text/plain', status: 415 },
    { host: loopback, type: 'application/x-www-form-urlencoded', status: 415 },
    { host: loopback, type: 'multipart/form-data; boundary=x', status: 415 },
    { host: loopback, type: null, status: 415 },
    { host: loopback, type: 'application/jsonp', status: 415 },
    { host: `rebound.example:${s.port}`, type: 'application/json', status: 403 },
    { host: `127.0.0.1.rebound.example:${s.port}`, type: 'application/json', status: 403 },
    { host: `localhost.rebound.example`, type: 'application/json', status: 403 },
  ];
  for (const r of refused) {
    const headers = { ...(r.host ? { Host: r.host } : {}), ...(r.type ? { 'Content-Type': r.type } : {}) };
    const res = await rawRequest('POST', '/__admin/faults', headers, fault);
    assert.equal(res.status, r.status, JSON.stringify(r));
    assert.equal(await probe(), 404, `no fault switched on by ${JSON.stringify(r)}`);
  }
  // Reading is held to loopback too: the log carries the requests' headers, tokens included.
  assert.equal((await rawRequest('GET', '/__admin/log', { Host: `rebound.example:${s.port}` })).status, 403);
  assert.equal((await rawRequest('GET', '/__admin/log', { Host: loopback })).status, 200);

  for (const host of [loopback, `localhost:${s.port}`, 'LOCALHOST', `[::1]:${s.port}`, '127.0.0.1']) {
    const res = await rawRequest('POST', '/__admin/faults', { Host: host, 'Content-Type': 'application/json; charset=utf-8' }, fault);
    assert.equal(res.status, 200, host);
    assert.equal(await probe(), 599, host);
    assert.equal((await rawRequest('DELETE', '/__admin/faults', { Host: host, 'Content-Type': 'application/json' })).status, 200);
    assert.equal(await probe(), 404);
  }
});
