// Fetches performed by the native side (multipart uploads, audio downloads), for URLs on the
// app's HTTP allow-list only: any other URL is refused before a byte is sent. The answer comes
// back whole with its status and headers. A failure to connect, a time-out or a refused URL
// rejects with a plain Error; an HTTP error status is an answer like any other (check `ok`).
import { invoke } from './core';
import { asBytes, toShellError } from './errors';

/** A file part whose bytes the native side reads from disk while the request goes out, so a
 *  large file never passes through the page. The path must be one the fs module may read (a
 *  picked file, a recording's audio); `offset` and `length` send a piece of it (default: all). */
export interface FileFromPath {
  path: string;
  fileName: string;
  offset?: number;
  length?: number;
  /** A folder the file must lie in once links are resolved (as for the fs module). */
  root?: string;
}

type FormValue = string | Blob | FileFromPath;

/** multipart/form-data like FormData, whose file parts may also be files on disk. */
export class MultipartForm {
  readonly entries: Array<{ name: string; value: FormValue; fileName?: string }> = [];

  append(name: string, value: string | Blob, fileName?: string): void {
    this.entries.push({ name, value, fileName });
  }

  /** A file part streamed from disk (see `FileFromPath`). */
  appendFile(name: string, file: FileFromPath): void {
    this.entries.push({ name, value: file });
  }
}

export interface HttpFetchOptions {
  method?: string;
  headers?: HeadersInit;
  /** Text, bytes, a Blob, FormData or MultipartForm (sent as multipart/form-data) or
   *  URLSearchParams. */
  body?: BodyInit | MultipartForm | null;
  /** A deadline for the whole request. Without one, only the idle time-out applies (no byte
   *  moving for 60 s). */
  timeoutMs?: number;
  signal?: AbortSignal;
}

export interface HttpResponse {
  ok: boolean;
  status: number;
  statusText: string;
  /** The final URL, after redirects. */
  url: string;
  headers: Headers;
  bytes(): Promise<Uint8Array>;
  arrayBuffer(): Promise<ArrayBuffer>;
  text(): Promise<string>;
  /** Parses the body; a body that is not JSON rejects with the parser's SyntaxError. */
  json<T = unknown>(): Promise<T>;
  blob(): Promise<Blob>;
}

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: Array<[string, string]>;
}

const utf8 = new TextEncoder();

// Names and file names in a part's header, escaped as browsers do.
export const escapeName = (name: string) => name.replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');

/** Where a file on disk goes into the body: before byte `at` of the bytes the page sends. */
interface BodyFile {
  at: number;
  path: string;
  offset?: number;
  length?: number;
  root?: string;
}

interface EncodedBody {
  bytes: Uint8Array;
  type: string | null;
  files?: BodyFile[];
}

const isFileFromPath = (v: FormValue): v is FileFromPath => typeof v === 'object' && !(v instanceof Blob) && 'path' in v;

/** multipart/form-data as browsers send it: parts in the order appended, file parts typed
 *  application/octet-stream when their Blob has no type; a file on disk leaves a gap the native
 *  side fills while it sends. */
async function encodeForm(entries: Iterable<{ name: string; value: FormValue; fileName?: string }>): Promise<EncodedBody> {
  const boundary = `----VevurIviruFormBoundary${crypto.randomUUID().replace(/-/g, '')}`;
  const pieces: Uint8Array[] = [];
  const files: BodyFile[] = [];
  let size = 0;
  const push = (p: Uint8Array) => {
    pieces.push(p);
    size += p.length;
  };
  for (const { name, value, fileName } of entries) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(name)}"`;
    if (typeof value === 'string') {
      push(utf8.encode(`${head}\r\n\r\n`));
      push(utf8.encode(value.replace(/\r?\n|\r/g, '\r\n')));
      push(utf8.encode('\r\n'));
    } else if (isFileFromPath(value)) {
      push(utf8.encode(`${head}; filename="${escapeName(value.fileName)}"\r\nContent-Type: application/octet-stream\r\n\r\n`));
      files.push({ at: size, path: value.path, offset: value.offset, length: value.length, root: value.root });
      push(utf8.encode('\r\n'));
    } else {
      const name = fileName ?? (value as File).name ?? 'blob';
      head += `; filename="${escapeName(name)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}`;
      push(utf8.encode(`${head}\r\n\r\n`));
      push(new Uint8Array(await value.arrayBuffer()));
      push(utf8.encode('\r\n'));
    }
  }
  push(utf8.encode(`--${boundary}--\r\n`));
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const p of pieces) {
    bytes.set(p, at);
    at += p.length;
  }
  return { bytes, type: `multipart/form-data; boundary=${boundary}`, ...(files.length ? { files } : {}) };
}

function formEntries(form: FormData) {
  return [...form.entries()].map(([name, value]) => ({ name, value: value as string | Blob }));
}

/** The body as bytes with the content type the page's fetch would give it. */
async function encodeBody(body: BodyInit | MultipartForm | null | undefined): Promise<EncodedBody> {
  if (body === null || body === undefined) return { bytes: new Uint8Array(0), type: null };
  if (body instanceof MultipartForm) return encodeForm(body.entries);
  if (body instanceof Uint8Array) return { bytes: body, type: null };
  if (body instanceof ArrayBuffer) return { bytes: new Uint8Array(body), type: null };
  if (ArrayBuffer.isView(body)) return { bytes: new Uint8Array(body.buffer, body.byteOffset, body.byteLength), type: null };
  if (typeof body === 'string') return { bytes: utf8.encode(body), type: 'text/plain;charset=UTF-8' };
  if (body instanceof URLSearchParams) {
    return { bytes: utf8.encode(body.toString()), type: 'application/x-www-form-urlencoded;charset=UTF-8' };
  }
  if (body instanceof FormData) return encodeForm(formEntries(body));
  if (body instanceof Blob) return { bytes: new Uint8Array(await body.arrayBuffer()), type: body.type || null };
  throw new TypeError('httpFetch: this kind of body cannot be sent');
}

function abortError(): DOMException {
  return new DOMException('The request was aborted.', 'AbortError');
}

function makeResponse(head: Head, body: Uint8Array): HttpResponse {
  const headers = new Headers();
  for (const [name, value] of head.headers) {
    try {
      headers.append(name, value);
    } catch {
      // a header the page's Headers cannot hold is left out
    }
  }
  const copy = () => body.slice().buffer as ArrayBuffer;
  return {
    ok: head.status >= 200 && head.status < 300,
    status: head.status,
    statusText: head.statusText,
    url: head.url,
    headers,
    bytes: async () => body.slice(),
    arrayBuffer: async () => copy(),
    text: async () => new TextDecoder().decode(body),
    json: async <T>() => JSON.parse(new TextDecoder().decode(body)) as T,
    blob: async () => new Blob([copy()], { type: headers.get('Content-Type') ?? '' }),
  };
}

/** Like the page's fetch, performed natively under the allow-list. */
export async function httpFetch(url: string, options: HttpFetchOptions = {}): Promise<HttpResponse> {
  const { signal } = options;
  if (signal?.aborted) throw abortError();
  const { bytes, type, files } = await encodeBody(options.body);
  const headers = new Headers(options.headers);
  if (type && !headers.has('Content-Type')) headers.set('Content-Type', type);
  const request = {
    url,
    method: (options.method ?? 'GET').toUpperCase(),
    headers: [...headers.entries()],
    timeoutMs: options.timeoutMs && options.timeoutMs > 0 ? Math.round(options.timeoutMs) : 0,
    ...(files ? { files } : {}),
  };

  let rid: number;
  try {
    rid = await invoke<number>('plugin:http|fetch', bytes, {
      headers: { 'x-fetch': encodeURIComponent(JSON.stringify(request)) },
    });
  } catch (reason) {
    throw toShellError(reason);
  }
  // Aborting cancels the native request and rejects at once, whatever the request is doing.
  let onAbort = () => {};
  const aborted = new Promise<never>((_, reject) => {
    onAbort = () => {
      void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
      reject(abortError());
    };
  });
  aborted.catch(() => {});
  if (signal?.aborted) onAbort();
  signal?.addEventListener('abort', onAbort, { once: true });
  const exchange = (async () => {
    const head = await invoke<Head>('plugin:http|fetch_send', { rid });
    const body = asBytes(await invoke('plugin:http|fetch_read_body', { rid }));
    return makeResponse(head, body);
  })();
  try {
    return await Promise.race([exchange, aborted]);
  } catch (reason) {
    if (signal?.aborted) throw abortError();
    throw toShellError(reason);
  } finally {
    signal?.removeEventListener('abort', onAbort);
    exchange.catch(() => {});
  }
}
