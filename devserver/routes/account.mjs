// Accounts and sessions: sign-in and sign-up with e-mail codes, the user record, the account
// endpoints. Codes are printed to the console (the stand-in sends no mail); a server started with
// `otpCode` uses that code every time, which is what tests do.
import crypto from 'node:crypto';
import fs from 'node:fs/promises';

const LIMIT_FIELDS = ['max_recording_minutes', 'recording_warning_minutes'];
const b64url = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');

export function accountState(ctx) {
  ctx.state.accounts ??= { users: new Map(), sessions: new Map(), codes: new Map(), pictures: new Map(), nextId: 1 };
  return ctx.state.accounts;
}

/** Adds (or changes) a user directly, for tests: `fields` are merged over the record. */
export function seedUser(ctx, email, fields = {}) {
  const s = accountState(ctx);
  let user = s.users.get(email.trim().toLowerCase());
  if (!user) {
    user = newUser(s, email, fields.name ?? email.split('@')[0]);
    s.users.set(user.email.toLowerCase(), user);
  }
  Object.assign(user, fields);
  return user;
}

function newUser(s, email, name) {
  return {
    id: s.nextId++,
    name,
    email: email.trim(),
    profile_pic_url: null,
    tandc: false,
    tandc_ts: null,
    organization_id: null,
    role: null,
    is_admin: false,
    is_enterprise_admin: false,
    storage_setup_required: false,
    console_url: null,
    max_recording_minutes: 240,
    recording_warning_minutes: 5,
    email_notifications: false,
  };
}

/** A session token shaped like the real ones: the middle part is base64url JSON with the claims. */
function issueToken(s, user) {
  const claims = {
    sub: user.id,
    isAdmin: !!(user.is_admin || user.is_enterprise_admin || /^enterprise_admin/i.test(user.role ?? '')),
    organizationId: user.organization_id ?? null,
    iat: Math.floor(Date.now() / 1000),
  };
  const token = `${b64url({ alg: 'none', typ: 'JWT' })}.${b64url(claims)}.${crypto.randomBytes(16).toString('base64url')}`;
  s.sessions.set(token, user.email.toLowerCase());
  return token;
}

/** The signed-in user of a request, or null. */
export function sessionUser(ctx, req) {
  const s = accountState(ctx);
  const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
  const email = m && s.sessions.get(m[1]);
  return (email && s.users.get(email)) || null;
}

const fail = (status, message, errorCode, details) => ({
  status,
  body: { message, ...(details ? { details } : {}), data: { ...(errorCode ? { error_code: errorCode } : {}), ...(details ? { details } : {}) } },
});
const unauthorized = () => fail(401, 'Not signed in', 'UNAUTHORIZED');

function publicUser(user) {
  const { email_notifications: _hidden, ...rest } = user;
  return rest;
}

export function registerAccountRoutes(router, ctx, { otpCode = null, baseUrl = () => '' } = {}) {
  const s = accountState(ctx);
  const key = (email) => String(email ?? '').trim().toLowerCase();

  // The per-recording limit of an existing user, for tests and manual trials:
  // {email, max_recording_minutes?, recording_warning_minutes?} (null and any value are kept as given).
  ctx.admin.set('POST /__admin/user-limits', (body) => {
    const user = s.users.get(key(body?.email));
    if (!user) return { status: 404, body: { error: 'no such user' } };
    for (const field of LIMIT_FIELDS) if (body && field in body) user[field] = body[field];
    return { body: Object.fromEntries(LIMIT_FIELDS.map((f) => [f, user[f]])) };
  });

  const sendCode = (email, purpose) => {
    const code = otpCode ?? String(crypto.randomInt(0, 10000)).padStart(4, '0');
    s.codes.set(`${purpose}:${key(email)}`, { code, expires: Date.now() + 10 * 60_000 });
    if (!ctx.quiet) ctx.print(`[stand-in] ${purpose} code for ${String(email).trim()}: ${code}`);
    return { body: { data: { message: 'A code was sent (the local stand-in prints it to its console).' } } };
  };

  router.add('POST', '/api/database/login', ({ body }) => {
    if (!body?.email) return fail(400, 'Email is required');
    if (!s.users.has(key(body.email))) return fail(404, 'Email is not registered', 'ACCOUNT_NOT_CREATED');
    return sendCode(body.email, 'login');
  });

  router.add('POST', '/api/database/register', ({ body }) => {
    if (!body?.email || !body?.name) return fail(400, 'Name and email are required');
    const existing = s.users.get(key(body.email));
    if (existing && !existing.pending) return fail(409, 'This email is already registered. Please log in.', 'ACCOUNT_EXISTS', 'This email is already registered. Please log in.');
    s.users.set(key(body.email), { ...newUser(s, body.email, String(body.name)), pending: true });
    return sendCode(body.email, 'signup');
  });

  router.add('POST', '/api/auth/resend-otp', ({ body }) => {
    if (!body?.email || !['login', 'signup'].includes(body.purpose)) return fail(400, 'Email and purpose are required');
    if (!s.users.has(key(body.email))) return fail(404, 'Email is not registered', 'ACCOUNT_NOT_CREATED');
    return sendCode(body.email, body.purpose);
  });

  router.add('POST', '/api/auth/verify-otp', ({ body }) => {
    const entry = s.codes.get(`${body?.purpose}:${key(body?.email)}`);
    if (!entry || entry.expires < Date.now() || entry.code !== String(body?.otp_code ?? '')) {
      return fail(400, 'Invalid or expired code', 'INVALID_OTP', 'The code does not match.');
    }
    s.codes.delete(`${body.purpose}:${key(body.email)}`);
    const user = s.users.get(key(body.email));
    if (!user) return fail(404, 'Email is not registered', 'ACCOUNT_NOT_CREATED');
    delete user.pending;
    return { body: { data: { token: issueToken(s, user), user: publicUser(user) } } };
  });

  const signedIn = (handler) => (args) => {
    const user = sessionUser(ctx, args.req);
    return user ? handler({ ...args, user }) : unauthorized();
  };

  // The record comes in two envelopes, as the real server sometimes sends it.
  router.add('GET', '/api/table/user_data', signedIn(({ user }) => ({ body: { data: { data: publicUser(user) } } })));

  router.add('POST', '/api/database/accept-tandc', signedIn(({ user }) => {
    user.tandc = true;
    user.tandc_ts = new Date().toISOString();
    return { body: { data: { tandc: user.tandc, tandc_ts: user.tandc_ts } } };
  }));

  router.add('POST', '/api/database/update/user-details', signedIn(({ user, body }) => {
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (!name) return fail(400, 'Name is required');
    user.name = name;
    return { body: { data: { message: 'Updated' } } };
  }));

  router.add('POST', '/api/auth/profile-picture', signedIn(async ({ user, body }) => {
    const file = body?.parts?.find((p) => p.name === 'profile_pic' && p.path);
    if (!file) return fail(400, 'profile_pic is required');
    const id = crypto.randomUUID();
    s.pictures.set(id, { type: file.contentType, name: file.filename, bytes: await fs.readFile(file.path) });
    user.profile_pic_url = `${baseUrl()}/media/pictures/${id}`;
    return { body: { data: { profile_pic_url: user.profile_pic_url } } };
  }));

  router.add('GET', '/media/pictures/:id', ({ params }) => {
    const pic = s.pictures.get(params.id);
    if (!pic) return { status: 404, body: { message: 'No such picture' } };
    return { stream: pic.bytes, headers: { 'Content-Type': pic.type || 'application/octet-stream' } };
  });

  router.add('DELETE', '/api/auth/account', signedIn(({ user }) => {
    s.users.delete(key(user.email));
    for (const [token, email] of s.sessions) if (email === key(user.email)) s.sessions.delete(token);
    return { body: { data: { message: 'Account deleted' } } };
  }));

  router.add('GET', '/api/auth/notification-preferences', signedIn(({ user }) => ({
    body: { data: { email_notifications: !!user.email_notifications } },
  })));

  router.add('PUT', '/api/auth/notification-preferences', signedIn(({ user, body }) => {
    if (typeof body?.email_notifications !== 'boolean') return fail(400, 'email_notifications must be true or false');
    user.email_notifications = body.email_notifications;
    return { body: { data: { email_notifications: user.email_notifications } } };
  }));
}
