// The local stand-in for the product's server: the endpoints the app calls, an in-memory state,
// a request log and scripted faults. Tests start it on 127.0.0.1 with port 0; the README's run
// command starts it as the app's default back end. Everything it makes up says it comes from here.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { discardUnkept, isMultipart, loggedParts, readMultipart, throttled } from './multipart.mjs';
import { registerRoutes } from './routes/index.mjs';
import { attachStreaming } from './streaming.mjs';

export { STAND_IN_NOTE } from './routes/note.mjs';

/** Routes by method and path; a path segment written ":name" matches any one segment. */
export class Router {
  constructor() {
    this.routes = [];
  }
  add(method, pattern, handler) {
    const parts = pattern.split('/').filter(Boolean);
    this.routes.push({ method, parts, handler });
  }
  match(method, path) {
    const segs = path.split('/').filter(Boolean);
    for (const r of this.routes) {
      if (r.method !== method || r.parts.length !== segs.length) continue;
      const params = {};
      let ok = true;
      for (let i = 0; i < segs.length; i++) {
        if (r.parts[i].startsWith(':')) params[r.parts[i].slice(1)] = decodeURIComponent(segs[i]);
        else if (r.parts[i] !== segs[i]) {
          ok = false;
          break;
        }
      }
      if (ok) return { handler: r.handler, params };
    }
    return null;
  }
}

const ALLOWED_ORIGINS = new Set(['app://localhost', 'http://localhost:1420', 'http://127.0.0.1:1420']);

function corsHeaders(req) {
  const origin = req.headers.origin;
  if (!origin || !ALLOWED_ORIGINS.has(origin)) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type, X-Requested-With, Accept, ngrok-skip-browser-warning',
    'Access-Control-Expose-Headers': 'x-filename, Content-Disposition',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

async function readBody(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  return Buffer.concat(chunks);
}

function parseBody(req, raw) {
  const type = req.headers['content-type'] ?? '';
  if (type.startsWith('application/json')) {
    try {
      return raw.length ? JSON.parse(raw.toString('utf8')) : null;
    } catch {
      return { unparsable: raw.toString('utf8') };
    }
  }
  return raw.length ? { bytes: raw.length } : null;
}

/**
 * Starts the server. Returns { url, port, log, state, ctx, fault(), clearFaults(), close() }.
 * `otpCode` fixes the sign-in code (tests); without it every code is random and printed.
 * `log` holds every request: { method, path, query, headers, body, raw, status }. A multipart body
 * is logged as { parts: [{ name, value } | { name, filename, contentType, size, sha256 }] } in the
 * order sent (its files stream to the server's upload folder, never into memory). `status` is the
 * status the request was answered with; for a request the route stored before a fault lost or
 * delayed its answer, the status the route gave it (so a 201 counts what was stored); null while
 * no answer was given (refused, hanging).
 */
export async function startServer({ port = 0, host = '127.0.0.1', quiet = true, print = console.log, otpCode = null } = {}) {
  const log = [];
  const faults = [];
  const router = new Router();
  const uploadDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vev-stand-in-'));
  const ctx = { state: { streamingKeys: new Set() }, print, quiet, log, uploadDir, admin: new Map() };
  let baseUrl = '';
  registerRoutes(router, ctx, { otpCode, baseUrl: () => baseUrl });

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, `http://${req.headers.host ?? host}`);
    const cors = corsHeaders(req);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    // Refused before the body is read, so a refused body is neither parsed nor stored.
    const refused = url.pathname.startsWith('/__admin/') ? adminRefusal(req) : null;
    if (refused) {
      req.resume();
      send(res, refused.status, { error: 'forbidden', message: refused.message });
      return;
    }
    let raw = Buffer.alloc(0);
    let body;
    let size;
    try {
      if (isMultipart(req)) {
        const slow = takeFault(faults, req.method, url.pathname, 'slow-body');
        const form = await readMultipart(slow ? throttled(req, slow.bytesPerSecond ?? 65536) : req, uploadDir);
        body = { parts: form.parts };
        size = form.bytes;
      } else {
        raw = await readBody(req);
        body = parseBody(req, raw);
        size = raw.length;
      }
    } catch (err) {
      send(res, 400, { error: 'bad_request', message: `Unreadable request body: ${err?.message ?? err}` }, cors);
      return;
    }
    const entry = {
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: req.headers,
      body,
      raw,
      size,
      status: null,
    };
    const writeHead = res.writeHead;
    res.writeHead = function (status, ...rest) {
      entry.status = status;
      return writeHead.call(this, status, ...rest);
    };

    if (url.pathname.startsWith('/__admin/')) {
      handleAdmin(url, req.method, entry.body, res, { log, faults, streaming, ctx });
      return;
    }
    log.push(entry);
    if (!quiet) print(`[stand-in] ${req.method} ${url.pathname}`);

    let fault = takeFault(faults, req.method, url.pathname);
    if (fault?.kind === 'delay') {
      // A slow server: the request is answered as usual after `ms`, or once `until` (a promise the
      // test resolves) has resolved, so a test can order the answer after what it waits for.
      await (fault.until ?? new Promise((resolve) => setTimeout(resolve, fault.ms ?? 2000)));
      fault = null;
    }
    if (fault && !STORE_THEN.has(fault.kind)) {
      discardUnkept(body?.parts);
      applyFault(fault, res, cors, baseUrl);
      return;
    }

    const match = router.match(req.method, url.pathname);
    if (!match) {
      send(res, 404, { error: 'not_found', message: `No route for ${req.method} ${url.pathname}` }, cors);
      return;
    }
    try {
      const out = await match.handler({ req, url, params: match.params, body: entry.body, raw, entry, ctx });
      // The request was stored; its answer is lost or late, as when a connection breaks.
      if (STORE_THEN.has(fault?.kind)) entry.status = out?.status ?? 200;
      if (fault?.kind === 'store-then-drop') {
        res.socket.destroy();
        return;
      }
      if (fault?.kind === 'store-then-hang') {
        if (!(fault.delayMs > 0)) return;
        await new Promise((r) => setTimeout(r, fault.delayMs));
      }
      if (out?.file) {
        // A stored file, streamed from disk.
        const { size: length } = await fs.promises.stat(out.file);
        const range = fileRange(req.headers.range, length);
        if (range === 'unsatisfiable') {
          res.writeHead(416, { ...cors, 'Content-Range': `bytes */${length}` });
          res.end();
          return;
        }
        if (range) {
          res.writeHead(206, {
            ...cors,
            ...(out.headers ?? {}),
            'Accept-Ranges': 'bytes',
            'Content-Range': `bytes ${range.start}-${range.end}/${length}`,
            'Content-Length': range.end - range.start + 1,
          });
          fs.createReadStream(out.file, range).pipe(res);
          return;
        }
        res.writeHead(out.status ?? 200, { ...cors, 'Accept-Ranges': 'bytes', 'Content-Length': length, ...(out.headers ?? {}) });
        fs.createReadStream(out.file).pipe(res);
        return;
      }
      if (out?.stream) {
        res.writeHead(out.status ?? 200, { ...cors, ...(out.headers ?? {}) });
        res.end(out.stream);
        return;
      }
      send(res, out?.status ?? 200, out?.body ?? { data: null }, { ...cors, ...(out?.headers ?? {}) });
    } catch (err) {
      send(res, 500, { error: 'internal', message: String(err?.message ?? err) }, cors);
    } finally {
      discardUnkept(body?.parts);
    }
  });

  const streaming = attachStreaming(server, { keys: ctx.state.streamingKeys });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const actual = server.address().port;
  baseUrl = `http://${host}:${actual}`;
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  return {
    url: baseUrl,
    streamingUrl: `ws://${host}:${actual}/v1/listen`,
    port: actual,
    /** The streaming speech-to-text stand-in: its connections and scripted behaviour. */
    streaming,
    log,
    state: ctx.state,
    ctx,
    server,
    /**
     * Scripts a fault for matching requests (`path` a text or a RegExp, `method`, `times`): kind
     * "refuse" | "hang" | "unauthorized" (401) | "storage-full" (402 STORAGE_LIMIT_REACHED) |
     * "status" (JSON, 500 unless `status`) | "html" (502 unless `status`) | "redirect" (to `location`) |
     * "store-then-drop" (the route stores the request, then the connection is cut) |
     * "store-then-hang" (stored, then answered after `delayMs`, or never) |
     * "slow-body" (a multipart body is read at `bytesPerSecond`, default 64 KiB/s; then routed as usual) |
     * "delay" (answered as usual after `ms`, default 2,000, or once the promise `until` resolves).
     */
    fault(spec) {
      faults.push({ times: Infinity, ...spec });
    },
    clearFaults() {
      faults.length = 0;
    },
    close() {
      streaming.close();
      for (const s of sockets) s.destroy();
      return new Promise((resolve) =>
        server.close(() => {
          fs.rmSync(uploadDir, { recursive: true, force: true });
          resolve();
        }),
      );
    },
  };
}

/** One "bytes=a-b" range of a file (open ends allowed); null without a usable header. */
function fileRange(header, length) {
  const m = /^bytes=(\d*)-(\d*)$/.exec(header ?? '');
  if (!m || (m[1] === '' && m[2] === '')) return null;
  let start;
  let end;
  if (m[1] === '') {
    start = Math.max(0, length - Number(m[2]));
    end = length - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? length - 1 : Math.min(Number(m[2]), length - 1);
  }
  return start > end || start >= length ? 'unsatisfiable' : { start, end };
}

function send(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
  res.end(text);
}

// Faults that let the route store the request and then spoil only the answer.
const STORE_THEN = new Set(['store-then-drop', 'store-then-hang']);

/** The first fault for this request (of `kind` when given; the body-reading fault otherwise never). */
function takeFault(faults, method, path, kind = null) {
  const i = faults.findIndex(
    (f) =>
      (kind ? f.kind === kind : f.kind !== 'slow-body') &&
      (!f.method || f.method === method) &&
      (!f.path || (f.path instanceof RegExp ? f.path.test(path) : f.path === path)),
  );
  if (i < 0) return null;
  const f = faults[i];
  if (--f.times <= 0) faults.splice(i, 1);
  return f;
}

function applyFault(f, res, cors, baseUrl) {
  switch (f.kind) {
    case 'refuse':
      res.socket.destroy();
      return;
    case 'hang':
      return; // never answers
    case 'redirect':
      res.writeHead(f.status ?? 302, { Location: f.location, ...cors });
      res.end();
      return;
    case 'unauthorized':
      send(res, 401, { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } }, cors);
      return;
    case 'storage-full':
      send(
        res,
        402,
        {
          message: 'Storage limit reached',
          details: 'Your ZudavUruza storage is full.',
          data: { error_code: 'STORAGE_LIMIT_REACHED', contact_us_url: f.contactUrl ?? `${baseUrl}/contact` },
        },
        cors,
      );
      return;
    case 'html':
      res.writeHead(f.status ?? 502, { 'Content-Type': 'text/html', ...cors });
      res.end('<html><body><h1>Bad Gateway</h1></body></html>');
      return;
    default:
      send(res, f.status ?? 500, f.body ?? { error: 'server_error', message: 'Scripted failure' }, cors);
  }
}

// A page in a browser can reach this server too: a "simple" cross-site POST (text/plain, a form)
// needs no permission from the server, and a name of the page's own that it re-points at
// 127.0.0.1 (DNS rebinding) even lets it read the answers. So the admin routes take only requests
// that name this machine in Host, and only JSON bodies, which a browser sends cross-site only after
// a preflight that no foreign origin passes here.
const LOOPBACK_HOST = /^(localhost|127(\.\d{1,3}){3}|\[::1\])(:\d+)?$/i;

/** Why an admin request is refused ({ status, message }), or null when it is taken. */
function adminRefusal(req) {
  const host = req.headers.host ?? '';
  if (!LOOPBACK_HOST.test(host)) {
    return { status: 403, message: 'The admin routes answer only requests to this machine by a loopback name.' };
  }
  if (req.method === 'GET' || req.method === 'HEAD') return null;
  const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (type !== 'application/json') {
    return { status: 415, message: 'The admin routes take only JSON bodies (Content-Type: application/json).' };
  }
  return null;
}

function handleAdmin(url, method, body, res, { log, faults, streaming, ctx }) {
  const extra = ctx.admin.get(`${method} ${url.pathname}`);
  if (extra) {
    const out = extra(body);
    send(res, out?.status ?? 200, out?.body ?? { ok: true });
  } else if (url.pathname === '/__admin/log' && method === 'GET') {
    send(
      res,
      200,
      log.map(({ raw, body: b, ...e }) => ({ ...e, body: b?.parts ? { parts: loggedParts(b.parts) } : b, rawLength: raw.length })),
    );
  } else if (url.pathname === '/__admin/log' && method === 'DELETE') {
    log.length = 0;
    send(res, 200, { ok: true });
  } else if (url.pathname === '/__admin/faults' && method === 'POST') {
    faults.push({ times: Infinity, ...body });
    send(res, 200, { ok: true });
  } else if (url.pathname === '/__admin/faults' && method === 'DELETE') {
    faults.length = 0;
    send(res, 200, { ok: true });
  } else if (url.pathname === '/__admin/streaming' && method === 'GET') {
    send(res, 200, streaming.summary());
  } else if (url.pathname === '/__admin/streaming' && method === 'POST') {
    // {refuseLanguages: [...], hang, dropAfterFrames}: JSON-able parts of the streaming policy.
    const refuse = new Set(body?.refuseLanguages ?? []);
    streaming.setPolicy({
      refuse: refuse.size ? (q) => refuse.has(q.language) && 400 : undefined,
      hang: !!body?.hang,
      dropAfterFrames: body?.dropAfterFrames,
    });
    send(res, 200, { ok: true });
  } else if (url.pathname === '/__admin/streaming/drop' && method === 'POST') {
    streaming.dropAll();
    send(res, 200, { ok: true });
  } else {
    send(res, 404, { error: 'not_found' });
  }
}
