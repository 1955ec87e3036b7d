import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { contactMessages } from './routes/contact.mjs';
import { startServer } from './server.mjs';
import { signIn } from './testSignIn.mjs';

let s;
let auth;
before(async () => {
  s = await startServer({ otpCode: '1234' });
  auth = await signIn(s, 'cat@example.com', { name: 'Cat' });
});
after(() => s.close());

const send = (raw, headers = auth) =>
  fetch(`${s.url}/api/contact`, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: raw });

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
