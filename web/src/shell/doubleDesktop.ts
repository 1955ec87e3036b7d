// The in-memory desktop behind the shell double: files under a fake home folder (with the same
// scope rule as the native side), key-value stores, dialogs answered from a queue, the keyring
// entry, links handed to the system, and HTTP answered by a test's handler. Tests read and set
// this state directly. Its rules and error texts are held to the native side's by contract.json,
// a table of calls that runs against this double and against the real app end to end.

export interface DoubleHttpRequest {
  url: string;
  method: string;
  headers: Headers;
  body: Uint8Array;
}

export interface DoubleHttpAnswer {
  status?: number;
  statusText?: string;
  headers?: Record<string, string>;
  /** Bytes as they are, text as UTF-8, anything else as JSON (typed application/json). */
  body?: Uint8Array | ArrayBuffer | string | object | null;
}

export type DoubleHttpHandler = (request: DoubleHttpRequest) => DoubleHttpAnswer | Promise<DoubleHttpAnswer>;

export interface MemoryDesktop {
  /** The user's home folder; Downloads, Desktop, Documents and Music exist below it. */
  readonly home: string;
  readonly files: Map<string, Uint8Array>;
  readonly dirs: Set<string>;
  /** Key-value stores by file name. */
  readonly stores: Map<string, Map<string, unknown>>;
  /** Answers for the next dialogs, oldest first: a path, paths, null (cancelled) or a boolean. */
  readonly dialogAnswers: unknown[];
  readonly dialogRequests: Array<{ kind: string; options: Record<string, unknown> }>;
  readonly opened: string[];
  readonly revealed: string[];
  keyring: { token: string | null; available: boolean };
  http: DoubleHttpHandler | null;
  readonly httpRequests: DoubleHttpRequest[];
}

export function createMemoryDesktop(home = '/home/user'): MemoryDesktop {
  const dirs = new Set(['/', '/home', home]);
  for (const d of ['Downloads', 'Desktop', 'Documents', 'Music']) dirs.add(`${home}/${d}`);
  return {
    home,
    files: new Map(),
    dirs,
    stores: new Map(),
    dialogAnswers: [],
    dialogRequests: [],
    opened: [],
    revealed: [],
    keyring: { token: null, available: true },
    http: null,
    httpRequests: [],
  };
}

/** POSIX normalisation, as the native path plugin does it. */
export function normalizePath(path: string): string {
  if (path === '') return '.';
  const absolute = path.startsWith('/');
  const out: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (out.length > 0 && out[out.length - 1] !== '..') out.pop();
      else if (!absolute) out.push(part);
    } else {
      out.push(part);
    }
  }
  const text = (absolute ? '/' : '') + out.join('/');
  return text === '' ? '.' : text;
}

function parentOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i <= 0 ? '/' : path.slice(0, i);
}

function baseOf(path: string): string {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path;
  return trimmed === '/' ? '' : trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

type Handler = (args: unknown, options: { headers?: Record<string, string> } | undefined) => unknown;

/** Registers the plugin commands of the in-memory desktop. Closing a resource that is not one
 *  of its files or requests goes on to the handler that was there before (tray, menus, images). */
export function installDesktopHandlers(
  set: (cmd: string, handler: Handler) => void,
  get: (cmd: string) => Handler | undefined,
  d: MemoryDesktop,
): void {
  const closeOthers = get('plugin:resources|close');
  const picked = new Set<string>();
  const handles = new Map<number, { path: string; pos: number }>();
  const pending = new Map<number, { request: DoubleHttpRequest; body?: Uint8Array }>();
  // Apart from the ids the tray part of this double hands out (from 1).
  let nextRid = 0x40000000;

  const inScope = (path: string) => {
    if (!path.startsWith('/')) throw `the path must be absolute: ${path}`;
    const p = normalizePath(path);
    if (p === d.home || p.startsWith(`${d.home}/`) || picked.has(p)) return p;
    throw `forbidden path: ${path} lies outside the folders this app may use`;
  };
  // A folder the call names narrows the scope (the native side resolves links too; there are
  // none here).
  const inRoot = (p: string, root: string | undefined) => {
    if (root === undefined) return p;
    const r = normalizePath(root);
    if (p === r || p.startsWith(r === '/' ? '/' : `${r}/`)) return p;
    throw `forbidden path: ${p} lies outside ${root}`;
  };
  const argPath = (args: unknown) => {
    const a = args as { path: string; root?: string };
    return inRoot(inScope(a.path), a.root);
  };
  const headerPath = (options: { headers?: Record<string, string> } | undefined) => {
    const root = options?.headers?.['x-fs-root'];
    return inRoot(inScope(decodeURIComponent(options?.headers?.['x-fs-path'] ?? '')), root === undefined ? undefined : decodeURIComponent(root));
  };
  const missing = (what: string, p: string) => `cannot ${what} ${p}: No such file or directory`;
  const info = (p: string) => {
    const file = d.files.get(p);
    if (!file && !d.dirs.has(p)) throw missing('examine', p);
    return { isFile: !!file, isDirectory: !file, isSymlink: false, size: file?.length ?? 4096, mtime: 0, atime: 0, mode: 0o644, readonly: false };
  };
  const write = (args: unknown, options: { headers?: Record<string, string> } | undefined) => {
    const p = headerPath(options);
    if (!d.dirs.has(parentOf(p))) throw `cannot write ${p}: No such file or directory`;
    if (d.dirs.has(p)) throw `cannot write ${p} (replace): Is a directory`;
    // Like the app's page helper: the bytes the page offers under that number, if any.
    const handOver = options?.headers?.['x-fs-hand-over'];
    const offered = handOver === undefined ? (args as Uint8Array) : window.__SHELL_FILE_OUT__?.(Number(handOver));
    if (!offered) return { sendBytes: true };
    // Pieces are written one after the other.
    const pieces: readonly Uint8Array[] = Array.isArray(offered) ? offered : [offered as Uint8Array];
    const bytes = new Uint8Array(pieces.reduce((n, x) => n + x.byteLength, 0));
    pieces.reduce((at, x) => (bytes.set(x, at), at + x.byteLength), 0);
    d.files.set(p, bytes);
    return null;
  };
  const read = (args: unknown) => {
    const p = argPath(args);
    const file = d.files.get(p);
    if (!file) throw d.dirs.has(p) ? `cannot read ${p}: not a regular file` : missing('open', p);
    return file.slice().buffer;
  };

  set('plugin:app|collect_garbage', () => null);
  set('plugin:app|release_memory', () => null);
  set('plugin:fs|exists', (args) => {
    const p = argPath(args);
    return d.files.has(p) || d.dirs.has(p);
  });
  set('plugin:fs|mkdir', (args) => {
    const p = argPath(args);
    const recursive = !!(args as { options?: { recursive?: boolean } }).options?.recursive;
    if (d.files.has(p)) throw `cannot create the folder ${p}: File exists`;
    if (!recursive) {
      if (d.dirs.has(p)) throw `cannot create the folder ${p}: File exists`;
      if (!d.dirs.has(parentOf(p))) throw missing('create the folder', p);
    }
    for (let q = p; !d.dirs.has(q); q = parentOf(q)) d.dirs.add(q);
    return null;
  });
  set('plugin:fs|write_file', write);
  set('plugin:fs|write_text_file', write);
  set('plugin:fs|read_file', read);
  set('plugin:fs|read_text_file', read);
  set('plugin:fs|remove', (args) => {
    const p = argPath(args);
    if ((args as { options?: { recursive?: boolean } }).options?.recursive) {
      throw 'removing a folder with its content is not available; remove the files one by one';
    }
    if (d.files.delete(p)) return null;
    if (!d.dirs.has(p)) throw missing('remove', p);
    for (const other of [...d.files.keys(), ...d.dirs]) {
      if (other.startsWith(`${p}/`)) throw `cannot remove ${p}: Directory not empty`;
    }
    d.dirs.delete(p);
    return null;
  });
  set('plugin:fs|copy_file', (args) => {
    const a = args as { fromPath: string; toPath: string; root?: string };
    const from = inScope(a.fromPath);
    const to = inRoot(inScope(a.toPath), a.root);
    const file = d.files.get(from);
    if (!file) throw missing('open', from);
    if (!d.dirs.has(parentOf(to))) throw `cannot write ${to}: No such file or directory`;
    d.files.set(to, file.slice());
    return null;
  });
  set('plugin:fs|stat', (args) => info(argPath(args)));
  set('plugin:fs|lstat', (args) => info(argPath(args)));
  set('plugin:fs|open', (args) => {
    const p = argPath(args);
    if (!d.files.has(p)) throw missing('open', p);
    const rid = nextRid++;
    handles.set(rid, { path: p, pos: 0 });
    return rid;
  });
  const handle = (args: unknown) => {
    const h = handles.get((args as { rid: number }).rid);
    if (!h) throw `no open file with id ${(args as { rid: number }).rid}`;
    return h;
  };
  set('plugin:fs|read', (args) => {
    const h = handle(args);
    const file = d.files.get(h.path) ?? new Uint8Array(0);
    const piece = file.slice(h.pos, h.pos + (args as { len: number }).len);
    h.pos += piece.length;
    return piece.buffer;
  });
  set('plugin:fs|seek', (args) => {
    const h = handle(args);
    const { offset, whence } = args as { offset: number; whence?: number };
    const size = d.files.get(h.path)?.length ?? 0;
    h.pos = Math.max(0, (whence === 2 ? size : whence === 1 ? h.pos : 0) + offset);
    return h.pos;
  });
  set('plugin:fs|fstat', (args) => info(handle(args).path));

  // ---- store ----
  const storeOf = (args: unknown) => {
    const name = (args as { path: string }).path;
    if (!/^[A-Za-z0-9_-][A-Za-z0-9._-]*\.json$/.test(name)) {
      throw `invalid store name "${name}": use a plain file name ending in .json`;
    }
    let s = d.stores.get(name);
    if (!s) d.stores.set(name, (s = new Map()));
    return s;
  };
  const key = (args: unknown) => (args as { key: string }).key;
  set('plugin:store|load', (args) => {
    storeOf(args);
    return null;
  });
  set('plugin:store|get', (args) => {
    const s = storeOf(args);
    return s.has(key(args)) ? { exists: true, value: s.get(key(args)) } : { exists: false, value: null };
  });
  set('plugin:store|set', (args) => {
    storeOf(args).set(key(args), structuredClone((args as { value: unknown }).value));
    return null;
  });
  set('plugin:store|delete', (args) => storeOf(args).delete(key(args)));
  set('plugin:store|has', (args) => storeOf(args).has(key(args)));
  set('plugin:store|keys', (args) => [...storeOf(args).keys()]);
  set('plugin:store|values', (args) => [...storeOf(args).values()]);
  set('plugin:store|entries', (args) => [...storeOf(args).entries()]);
  set('plugin:store|length', (args) => storeOf(args).size);
  set('plugin:store|clear', (args) => {
    storeOf(args).clear();
    return null;
  });
  set('plugin:store|save', (args) => {
    storeOf(args);
    return null;
  });

  // ---- path ----
  const folders: Record<string, string> = {
    home: d.home,
    download: `${d.home}/Downloads`,
    desktop: `${d.home}/Desktop`,
    document: `${d.home}/Documents`,
    audio: `${d.home}/Music`,
    appData: `${d.home}/.local/share/com.lomarte.quorbel-desktop`,
    appLocalData: `${d.home}/.local/share/com.lomarte.quorbel-desktop/local`,
    appLog: `${d.home}/.local/state/com.lomarte.quorbel-desktop/logs`,
    resource: '/opt/vevuriviru',
  };
  const join = (parts: string[]) => normalizePath(parts.filter((p) => p !== '').join('/'));
  set('plugin:path|resolve_directory', (args) => {
    const { directory, path } = args as { directory: string; path?: string };
    const dir = folders[directory];
    if (!dir) throw `unknown folder "${directory}"`;
    return path ? join([dir, path]) : dir;
  });
  set('plugin:path|join', (args) => join((args as { paths: string[] }).paths));
  set('plugin:path|resolve', (args) => {
    const parts = (args as { paths: string[] }).paths;
    let from = parts.length;
    while (from > 0 && !parts[from - 1].startsWith('/')) from--;
    return join(from === 0 ? ['/', ...parts] : parts.slice(from - 1));
  });
  set('plugin:path|normalize', (args) => normalizePath((args as { path: string }).path));
  set('plugin:path|dirname', (args) => {
    const p = (args as { path: string }).path.replace(/(.)\/+$/, '$1');
    return p.includes('/') ? parentOf(p).replace(/(.)\/+$/, '$1') : '.';
  });
  set('plugin:path|basename', (args) => {
    const { path, ext } = args as { path: string; ext?: string };
    const base = baseOf(path);
    return ext && base.length > ext.length && base.endsWith(ext) ? base.slice(0, -ext.length) : base;
  });
  set('plugin:path|extname', (args) => {
    const base = baseOf((args as { path: string }).path);
    const dot = base.lastIndexOf('.');
    return dot <= 0 ? '' : base.slice(dot);
  });
  set('plugin:path|is_absolute', (args) => (args as { path: string }).path.startsWith('/'));

  // ---- dialog ----
  const answer = (kind: string, args: unknown) => {
    const options = ((args as { options?: Record<string, unknown> }).options ?? {}) as Record<string, unknown>;
    d.dialogRequests.push({ kind, options: kind === 'message' ? { message: (args as { message: string }).message, ...options } : options });
    if (d.dialogAnswers.length === 0) throw `no answer queued for the ${kind} dialog in the test double`;
    return d.dialogAnswers.shift();
  };
  const pick = (value: unknown) => {
    for (const p of Array.isArray(value) ? value : [value]) if (typeof p === 'string') picked.add(normalizePath(p));
    return value ?? null;
  };
  set('plugin:dialog|open', (args) => pick(answer('open', args)));
  set('plugin:dialog|save', (args) => pick(answer('save', args)));
  set('plugin:dialog|message', (args) => answer('message', args) === true);

  // ---- opener ----
  set('plugin:opener|open_url', (args) => {
    const url = (args as { url: string }).url;
    const scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(url)?.[1]?.toLowerCase() ?? '';
    if (!['http', 'https', 'mailto', 'tel'].includes(scheme)) {
      throw `not allowed to open a "${scheme}:" link (only http:, https:, mailto:, tel: links are opened)`;
    }
    d.opened.push(url);
    return null;
  });
  set('plugin:opener|reveal_item_in_dir', (args) => {
    const path = argPath(args);
    if (!d.files.has(path) && !d.dirs.has(path)) throw `cannot show ${path}: it does not exist`;
    d.revealed.push(path);
    return null;
  });

  // ---- credentials ----
  const keyring = (verb: string) => {
    if (!d.keyring.available) {
      throw `the system keyring (Secret Service) is not available, so the session cannot be ${verb}: no Secret Service in the test double`;
    }
  };
  set('plugin:credentials|get', () => (keyring('read'), d.keyring.token));
  set('plugin:credentials|set', (args) => {
    keyring('kept');
    const value = (args as { value: string }).value;
    if (!value) throw 'invalid args `value` for command `plugin:credentials|set`: the token is empty';
    d.keyring.token = value;
    return null;
  });
  set('plugin:credentials|delete', () => {
    keyring('deleted');
    const had = d.keyring.token !== null;
    d.keyring.token = null;
    return had;
  });

  // ---- http ----
  // File ranges go into the body as the native side splices them (from the files here).
  const splice = (body: Uint8Array, files: Array<{ at: number; path: string; offset?: number; length?: number; root?: string }>) => {
    const pieces: Uint8Array[] = [];
    let from = 0;
    for (const f of files) {
      const p = inRoot(inScope(f.path), f.root);
      const file = d.files.get(p);
      if (!file) throw missing('open', p);
      const offset = f.offset ?? 0;
      const length = f.length ?? file.length - offset;
      if (offset + length > file.length) throw `cannot send ${p}: the range asked for lies beyond the end of the file`;
      pieces.push(body.subarray(from, f.at), file.subarray(offset, offset + length));
      from = f.at;
    }
    pieces.push(body.subarray(from));
    const out = new Uint8Array(pieces.reduce((n, x) => n + x.length, 0));
    let at = 0;
    for (const x of pieces) {
      out.set(x, at);
      at += x.length;
    }
    return out;
  };
  const fetchRequest = (args: unknown, options: { headers?: Record<string, string> } | undefined) => {
    const meta = JSON.parse(decodeURIComponent(options?.headers?.['x-fetch'] ?? '{}')) as {
      url: string;
      method: string;
      headers: Array<[string, string]>;
      files?: Array<{ at: number; path: string; offset?: number; length?: number; root?: string }>;
    };
    const raw = new Uint8Array(args as Uint8Array);
    return { url: meta.url, method: meta.method, headers: new Headers(meta.headers), body: meta.files ? splice(raw, meta.files) : raw };
  };
  set('plugin:http|fetch', (args, options) => {
    const request = fetchRequest(args, options);
    if (!/^https?:\/\/[^/]+/i.test(request.url)) throw 'invalid URL: only http and https can be fetched';
    const rid = nextRid++;
    pending.set(rid, { request });
    return rid;
  });
  set('plugin:http|fetch_send', async (args) => {
    const rid = (args as { rid: number }).rid;
    const p = pending.get(rid);
    if (!p) throw `no request with id ${rid}`;
    d.httpRequests.push(p.request);
    const origin = new URL(p.request.url).origin;
    if (!d.http) {
      pending.delete(rid);
      throw `could not reach ${origin}: no HTTP handler in the test double`;
    }
    let a: DoubleHttpAnswer;
    try {
      a = await d.http(p.request);
    } catch (err) {
      pending.delete(rid);
      throw err instanceof Error ? err.message : String(err);
    }
    const headers: Record<string, string> = { ...(a.headers ?? {}) };
    let body: Uint8Array;
    if (a.body instanceof Uint8Array) body = a.body;
    else if (a.body instanceof ArrayBuffer) body = new Uint8Array(a.body);
    else if (typeof a.body === 'string') body = new TextEncoder().encode(a.body);
    else if (a.body === undefined || a.body === null) body = new Uint8Array(0);
    else {
      body = new TextEncoder().encode(JSON.stringify(a.body));
      if (!Object.keys(headers).some((h) => h.toLowerCase() === 'content-type')) headers['content-type'] = 'application/json';
    }
    p.body = body;
    return { status: a.status ?? 200, statusText: a.statusText ?? '', url: p.request.url, headers: Object.entries(headers) };
  });
  set('plugin:http|fetch_read_body', (args) => {
    const rid = (args as { rid: number }).rid;
    const body = pending.get(rid)?.body;
    if (!body) throw 'the answer has not arrived yet';
    pending.delete(rid);
    return body.slice().buffer;
  });
  const drop = (args: unknown) => {
    pending.delete((args as { rid: number }).rid);
    return null;
  };
  set('plugin:http|fetch_cancel', drop);
  set('plugin:http|fetch_cancel_body', drop);

  set('plugin:resources|close', (args, options) => {
    const rid = (args as { rid: number }).rid;
    if (handles.delete(rid) || pending.delete(rid)) return null;
    if (closeOthers) return closeOthers(args, options);
    throw `no resource with id ${rid}`;
  });
}
