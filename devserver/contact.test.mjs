import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { seedUser } from './routes/account.mjs';
import { contactMessages } from './routes/contact.mjs';
import { startServer } from './server.mjs';

let s;
let token;
before(async () => {
  s = await startServer({ otpCode: '0427' });
  seedUser(s.ctx, 'cat@example.com', { name: 'Cat' });
  const post = (p, body) => fetch(`${s.url}/api${p}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  await post('/database/login', { email: 'cat@example.com' });
  token = (await (await post('/auth/verify-otp', { email: 'cat@example.com', otp_code: '0427', purpose: 'login' })).json()).data.token;
});
after(() => s.close());

const send = (raw, auth = token) =>
  fetch(`${s.url}/api/contact`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(auth ? { Authorization: `Bearer ${auth}` } : {}) },
    body: raw,
  });

test('a contact message needs a session, a message and a known type; the raw body is logged as sent', async () => {
  const raw = '{"name":"Cat","email":"cat@example.com","message":" hi ","platform":"DESKTOP","type":"BUG","phone":"555"}';
  assert.equal((await send(raw, null)).status, 401);
  assert.equal((await send('{"message":"  ","type":"BUG"}')).status, 400);
  assert.equal((await send('{"message":"x","type":"PRAISE"}')).status, 400);
  const ok = await send(raw);
  assert.equal(ok.status, 200);
  assert.equal((await ok.json()).data.received, true);
  assert.equal(s.log.at(-1).raw.toString('utf8'), raw);
  assert.deepEqual(contactMessages(s.ctx), [{ from: 'cat@example.com', ...JSON.parse(raw) }]);
});
