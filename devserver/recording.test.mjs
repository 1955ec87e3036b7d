import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';

import WebSocket from 'ws';

import { startServer } from './server.mjs';
import { resultMessage } from './streaming.mjs';
import { signIn } from './testSignIn.mjs';

let s;
let auth;
before(async () => {
  s = await startServer({ otpCode: '1234' });
  auth = { ...(await signIn(s, 'rec@example.com')), 'Content-Type': 'application/json' };
});
after(() => s.close());
beforeEach(() => {
  s.streaming.reset();
});

async function token() {
  const res = await fetch(`${s.url}/api/deepgram/token`, { headers: auth });
  assert.equal(res.status, 200);
  return (await res.json()).data.key;
}

/** Opens a socket; resolves with {ws, messages} once open, or {error} when refused. */
function connect(key, language = 'en', { timeoutMs = 2000 } = {}) {
  const url = `${s.streamingUrl}?model=nova-3&language=${language}&encoding=linear16`;
  const ws = new WebSocket(url, ['bearer', key]);
  const messages = [];
  ws.on('message', (d) => messages.push(JSON.parse(d.toString())));
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      ws.terminate();
      resolve({ error: 'timeout' });
    }, timeoutMs);
    ws.on('open', () => {
      clearTimeout(timer);
      resolve({ ws, messages });
    });
    ws.on('unexpected-response', (_req, res) => {
      clearTimeout(timer);
      resolve({ error: res.statusCode });
      ws.terminate();
    });
    ws.on('error', () => {});
  });
}

const closed = (ws) => new Promise((resolve) => ws.on('close', (code) => resolve(code)));

test('recorder endpoints want a session; the discarded time is checked and kept', async () => {
  assert.equal((await fetch(`${s.url}/api/deepgram/token`)).status, 401);
  assert.equal((await fetch(`${s.url}/api/deepgram/token`, { headers: { Authorization: 'Bearer made-up' } })).status, 401);
  const post = (path, body) => fetch(`${s.url}/api${path}`, { method: 'POST', headers: auth, body: JSON.stringify(body) });
  assert.equal((await post('/deepgram/session', { meeting_id: 'm-1' })).status, 200);
  assert.deepEqual(s.state.streamingSessions.slice(-1), ['m-1']);
  assert.equal((await post('/database/recording-time/discarded', { duration_seconds: 2 })).status, 200);
  assert.equal((await post('/database/recording-time/discarded', { duration_seconds: 'two' })).status, 422);
  assert.deepEqual(s.state.discardedSeconds, [2]);
});

test('a key from the token endpoint opens the stream; results follow the frames; CloseStream ends it', async () => {
  const key = await token();
  assert.match(key, /^stand-in-/);
  const { ws, messages } = await connect(key);
  assert.equal(ws.protocol, 'bearer');
  for (let i = 0; i < 30; i++) ws.send(Buffer.alloc(3200));
  ws.send(JSON.stringify({ type: 'KeepAlive' }));
  const code = closed(ws);
  ws.send(JSON.stringify({ type: 'CloseStream' }));
  assert.equal(await code, 1000);
  const conn = s.streaming.connections[0];
  assert.deepEqual(conn.query, [['model', 'nova-3'], ['language', 'en'], ['encoding', 'linear16']]);
  assert.deepEqual(conn.protocols, ['bearer', key]);
  assert.equal(conn.frames, 30);
  assert.deepEqual(new Set(conn.frameSizes), new Set([3200]));
  assert.deepEqual(conn.texts, ['{"type":"KeepAlive"}', '{"type":"CloseStream"}']);
  assert.deepEqual(
    messages.map((m) => [m.type, m.is_final]),
    [['Results', false], ['Results', true], ['Metadata', undefined]],
  );
  assert.match(messages[1].channel.alternatives[0].transcript, /local stand-in/);
});

test('refuses unknown keys and scripted languages, hangs and drops on request', async () => {
  assert.deepEqual(await connect('made-up'), { error: 401 });
  const key = await token();
  s.streaming.setPolicy({ refuse: (q) => q.language === 'de' && 400 });
  assert.deepEqual(await connect(key, 'de'), { error: 400 });
  assert.ok((await connect(key, 'multi')).ws);

  s.streaming.setPolicy({ hang: true });
  assert.deepEqual(await connect(key, 'en', { timeoutMs: 300 }), { error: 'timeout' });

  s.streaming.setPolicy({ dropAfterFrames: 3, script: (n) => (n === 2 ? [resultMessage({ text: 'two', start: 0.1 })] : []) });
  const { ws, messages } = await connect(key);
  const code = closed(ws);
  for (let i = 0; i < 3; i++) ws.send(Buffer.alloc(3200));
  assert.equal(await code, 1011);
  assert.deepEqual(messages.map((m) => m.channel.alternatives[0].transcript), ['two']);
});
