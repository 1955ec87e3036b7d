import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { seedUser } from './routes/account.mjs';
import { startServer } from './server.mjs';

let s;
let printed;
before(async () => {
  printed = [];
  s = await startServer({ otpCode: '0427', quiet: false, print: (line) => printed.push(line) });
});
after(() => s.close());

const call = async (method, path, body, token) => {
  const res = await fetch(`${s.url}/api${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
};

const claimsOf = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));

test('sign-in with the printed code gives a token whose middle part holds the claims', async () => {
  seedUser(s.ctx, 'ann@example.com', { name: 'Ann', organization_id: 12, role: 'ENTERPRISE_ADMIN' });
  assert.equal((await call('POST', '/database/login', { email: 'ann@example.com' })).status, 200);
  assert.ok(printed.some((l) => l.includes('login code for ann@example.com: 0427')));
  const wrong = await call('POST', '/auth/verify-otp', { email: 'ann@example.com', otp_code: '1111', purpose: 'login' });
  assert.equal(wrong.status, 400);
  assert.equal(wrong.body.data.error_code, 'INVALID_OTP');
  const ok = await call('POST', '/auth/verify-otp', { email: 'ann@example.com', otp_code: '0427', purpose: 'login' });
  assert.equal(ok.status, 200);
  const { token, user } = ok.body.data;
  assert.deepEqual(
    { isAdmin: claimsOf(token).isAdmin, organizationId: claimsOf(token).organizationId },
    { isAdmin: true, organizationId: 12 },
  );
  assert.equal(user.name, 'Ann');
  const again = await call('POST', '/auth/verify-otp', { email: 'ann@example.com', otp_code: '0427', purpose: 'login' });
  assert.equal(again.status, 400, 'a code is used once');

  const me = await call('GET', '/table/user_data', undefined, token);
  assert.equal(me.body.data.data.email, 'ann@example.com');
  assert.equal((await call('GET', '/table/user_data')).status, 401);
  assert.equal((await call('GET', '/table/user_data', undefined, 'forged.e30.x')).status, 401);
});

test('an unknown address cannot sign in; sign-up then verify with purpose "signup"', async () => {
  const unknown = await call('POST', '/database/login', { email: 'new@example.com' });
  assert.equal(unknown.body.data.error_code, 'ACCOUNT_NOT_CREATED');
  assert.equal((await call('POST', '/database/register', { name: 'New', email: 'new@example.com' })).status, 200);
  const asLogin = await call('POST', '/auth/verify-otp', { email: 'new@example.com', otp_code: '0427', purpose: 'login' });
  assert.equal(asLogin.status, 400);
  const ok = await call('POST', '/auth/verify-otp', { email: 'new@example.com', otp_code: '0427', purpose: 'signup' });
  assert.equal(ok.body.data.user.tandc, false);
  const token = ok.body.data.token;
  assert.equal((await call('POST', '/database/register', { name: 'Again', email: 'new@example.com' })).status, 409);

  const accepted = await call('POST', '/database/accept-tandc', {}, token);
  assert.equal(accepted.body.data.tandc, true);
  await call('POST', '/database/update/user-details', { name: ' Renamed ' }, token);
  assert.equal((await call('GET', '/table/user_data', undefined, token)).body.data.data.name, 'Renamed');
  const prefs = await call('PUT', '/auth/notification-preferences', { email_notifications: true }, token);
  assert.equal(prefs.body.data.email_notifications, true);

  const form = new FormData();
  form.append('profile_pic', new Blob([Buffer.from('PNGDATA')], { type: 'image/png' }), 'me.png');
  const up = await fetch(`${s.url}/api/auth/profile-picture`, { method: 'POST', body: form, headers: { Authorization: `Bearer ${token}` } });
  const url = (await up.json()).data.profile_pic_url;
  const pic = await fetch(url);
  assert.equal(pic.headers.get('content-type'), 'image/png');
  assert.equal(await pic.text(), 'PNGDATA');

  assert.equal((await call('DELETE', '/auth/account', undefined, token)).status, 200);
  assert.equal((await call('GET', '/table/user_data', undefined, token)).status, 401);
  assert.equal((await call('POST', '/database/login', { email: 'new@example.com' })).body.data.error_code, 'ACCOUNT_NOT_CREATED');
});

test('a scripted redirect points elsewhere', async () => {
  s.fault({ path: '/api/health', kind: 'redirect', location: 'http://localhost:9/x', times: 1 });
  const res = await fetch(`${s.url}/api/health`, { redirect: 'manual' });
  assert.equal(res.status, 302);
  assert.equal(res.headers.get('location'), 'http://localhost:9/x');
});

test('the admin route sets the per-recording limit fields of an existing user, and only those', async () => {
  seedUser(s.ctx, 'limit@example.com', { name: 'Lim' });
  const admin = (body) =>
    fetch(`${s.url}/__admin/user-limits`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const set = await admin({ email: 'LIMIT@example.com', max_recording_minutes: 1, recording_warning_minutes: null, is_admin: true });
  assert.equal(set.status, 200);
  assert.deepEqual(await set.json(), { max_recording_minutes: 1, recording_warning_minutes: null });
  const user = s.ctx.state.accounts.users.get('limit@example.com');
  assert.equal(user.is_admin, false);
  assert.equal((await admin({ email: 'nobody@example.com', max_recording_minutes: 1 })).status, 404);
});
