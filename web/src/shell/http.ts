// Fetches performed by the native side (multipart uploads, audio downloads), for URLs on the
// app's HTTP allow-list only: any other URL is refused before a byte is sent. The answer comes
// back whole with its status and headers. A failure to connect, a time-out or a refused URL
// rejects with a plain Error; an HTTP error status is an answer like any other (check `ok`).
import { invoke } from './core';
import { asBytes, toShellError } from './errors';

export interface HttpFetchOptions {
  method?: string;
  headers?: HeadersInit;
  /** Text, bytes, a Blob, FormData (sent as multipart/form-data) or URLSearchParams. */
  body?: BodyInit | null;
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
const escapeName = (name: string) => name.replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');

/** multipart/form-data as browsers send it: parts in the order appended, file parts typed
 *  application/octet-stream when their Blob has no type. */
async function encodeForm(form: FormData): Promise<{ bytes: Uint8Array; type: string }> {
  const boundary = `----VevurIviruFormBoundary${crypto.randomUUID().replace(/-/g, '')}`;
  const pieces: Uint8Array[] = [];
  for (const [name, value] of form.entries()) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(name)}"`;
    if (typeof value === 'string') {
      pieces.push(utf8.encode(`${head}\r\n\r\n`), utf8.encode(value.replace(/\r?\n|\r/g, '\r\n')), utf8.encode('\r\n'));
    } else {
      const file = value as File;
      head += `; filename="${escapeName(file.name ?? 'blob')}"\r\nContent-Type: ${file.type || 'application/octet-stream'}`;
      pieces.push(utf8.encode(`${head}\r\n\r\n`), new Uint8Array(await file.arrayBuffer()), utf8.encode('\r\n'));
    }
  }
  pieces.push(utf8.encode(`--${boundary}--\r\n`));
  const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    bytes.set(p, at);
    at += p.length;
  }
  return { bytes, type: `multipart/form-data; boundary=${boundary}` };
}

/** The body as bytes with the content type the page's fetch would give it. */
async function encodeBody(body: BodyInit | null | undefined): Promise<{ bytes: Uint8Array; type: string | null }> {
  if (body === null || body === undefined) return { bytes: new Uint8Array(0), type: null };
  if (body instanceof Uint8Array) return { bytes: body, type: null };
  if (body instanceof ArrayBuffer) return { bytes: new Uint8Array(body), type: null };
  if (ArrayBuffer.isView(body)) return { bytes: new Uint8Array(body.buffer, body.byteOffset, body.byteLength), type: null };
  if (typeof body === 'string') return { bytes: utf8.encode(body), type: 'text/plain;charset=UTF-8' };
  if (body instanceof URLSearchParams) {
    return { bytes: utf8.encode(body.toString()), type: 'application/x-www-form-urlencoded;charset=UTF-8' };
  }
  if (body instanceof FormData) return encodeForm(body);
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
  const { bytes, type } = await encodeBody(options.body);
  const headers = new Headers(options.headers);
  if (type && !headers.has('Content-Type')) headers.set('Content-Type', type);
  const request = {
    url,
    method: (options.method ?? 'GET').toUpperCase(),
    headers: [...headers.entries()],
    timeoutMs: options.timeoutMs && options.timeoutMs > 0 ? Math.round(options.timeoutMs) : 0,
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
