// The stand-in's tests: a user signed in through the ordinary sign-in calls (the server must be
// started with otpCode '1234'); answers the Authorization header of that session.
import { seedUser } from './routes/account.mjs';

export async function signIn(server, email) {
  seedUser(server.ctx, email);
  const post = (p, body) =>
    fetch(`${server.url}/api${p}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  await post('/database/login', { email });
  const { token } = (await (await post('/auth/verify-otp', { email, otp_code: '1234', purpose: 'login' })).json()).data;
  return { Authorization: `Bearer ${token}` };
}
