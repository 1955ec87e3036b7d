// The stand-in's tests: a user (with `fields` set on the account) signed in through the ordinary
// sign-in calls (the server must be started with otpCode '1234'), and calls to the server's API.
import { seedUser } from './routes/account.mjs';

/** Answers the Authorization header of the new session. */
export async function signIn(server, email, fields = {}) {
  seedUser(server.ctx, email, fields);
  const post = (p, body) =>
    fetch(`${server.url}/api${p}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  await post('/database/login', { email });
  const { token } = (await (await post('/auth/verify-otp', { email, otp_code: '1234', purpose: 'login' })).json()).data;
  return { Authorization: `Bearer ${token}` };
}

/**
 * One call to the stand-in: `path` under /api (or, starting with /__, the admin routes); a
 * FormData body goes as it is, any other as JSON. Answers the status, the parsed body (null when
 * not JSON), the text and the headers.
 */
export async function apiCall(server, method, path, body, headers) {
  const form = body instanceof FormData;
  const res = await fetch(`${server.url}${path.startsWith('/__') ? '' : '/api'}${path}`, {
    method,
    headers: { ...headers, ...(body && !form ? { 'Content-Type': 'application/json' } : {}) },
    body: form ? body : body && JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    /* not JSON */
  }
  return { status: res.status, body: json, text, headers: res.headers };
}
