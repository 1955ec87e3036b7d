// The page's one way to the native side: named commands, channels and events. Everything in the
// front end that needs the native host goes through this module (and the plugin wrappers beside
// it), never through the transport directly, so tests can swap in the in-memory double.

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | number[];

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** Settings the native side hands the page at start (server addresses and build flags). */
export interface PageConfig {
  apiBaseUrl: string;
  webBaseUrl: string;
  streamingUrl: string;
  /** The product's support e-mail address. */
  contactEmail: string;
  devBuild: boolean;
  testHooks: boolean;
  [key: string]: unknown;
}

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  /** Label of the window that emitted it; empty when the native side did. */
  source: string;
}

/** What a transport must provide: the real one over the app origin, or the test double. */
export interface ShellBackend {
  invoke<T>(cmd: string, args: InvokeArgs | undefined, options: InvokeOptions | undefined): Promise<T>;
  label(): string;
  config(): PageConfig;
}

const DEFAULT_CONFIG: PageConfig = {
  apiBaseUrl: '',
  webBaseUrl: '',
  streamingUrl: '',
  contactEmail: '',
  devBuild: false,
  testHooks: false,
};

interface ShellMeta {
  label: string;
  config: PageConfig;
  /** From this many bytes on, raw bodies and answers of calls travel through the page helper. */
  handOverFrom?: number;
}

declare global {
  interface Window {
    __SHELL_META__?: ShellMeta;
    __SHELL_PENDING__?: unknown[][];
    __SHELL_RX__?: (batch: unknown[]) => void;
    __SHELL_FILE__?: (id: number, buffer: ArrayBuffer) => void;
    __SHELL_FILE_OUT__?: (id: number) => Uint8Array | ArrayBuffer | readonly Uint8Array[] | undefined;
  }
}

// Large raw bodies and answers skip the engine's request loader, which carries them in small
// pieces: a body from the size the native side names stays here under a number, and the native
// side has the page helper (a module in this page's process) copy it out; a raw answer that large
// is handed to this page by the helper under the number the call offered. Where the helper cannot
// take the body, the native side answers "resend" and the body goes in the call.
async function post(cmd: string, body: BodyInit, headers: Record<string, string>): Promise<Response> {
  return fetch(`/__ipc/${encodeURIComponent(cmd)}`, { method: 'POST', body, headers });
}

/** The real transport: a POST to the app origin, answered by the native host. */
export const nativeBackend: ShellBackend = {
  async invoke<T>(cmd: string, args: InvokeArgs | undefined, options: InvokeOptions | undefined): Promise<T> {
    const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
    const headers: Record<string, string> = {
      ...(options?.headers ?? {}),
      'Content-Type': raw ? 'application/octet-stream' : 'application/json',
    };
    const body: BodyInit = raw ? (args as BodyInit) : JSON.stringify(args ?? {});
    const from = window.__SHELL_META__?.handOverFrom;
    if (from === undefined) return answerOf<T>(await post(cmd, body, headers), undefined);
    const answer = expectHandOver();
    headers['X-Ipc-Answer-Hand-Over'] = String(answer.id);
    try {
      let res: Response;
      if (raw && (args as Uint8Array | ArrayBuffer).byteLength >= from) {
        const offered = args as Uint8Array | ArrayBuffer;
        res = await withOfferedFile(offered, (id) => post(cmd, new Uint8Array(0), { ...headers, 'X-Ipc-Body-Hand-Over': String(id) }));
        if (res.headers.get('X-Ipc-Result') === 'resend') res = await post(cmd, body, headers);
      } else {
        res = await post(cmd, body, headers);
      }
      return answerOf<T>(res, answer);
    } finally {
      answer.release();
    }
  },
  label: () => window.__SHELL_META__?.label ?? 'main',
  config: () => ({ ...DEFAULT_CONFIG, ...(window.__SHELL_META__?.config ?? {}) }),
};

async function answerOf<T>(res: Response, handOver: HandOver | undefined): Promise<T> {
  const type = res.headers.get('Content-Type') ?? '';
  let value: unknown;
  if (handOver && res.headers.get('X-Ipc-Handed-Over') === '1') {
    value = handOver.take();
    if (value === undefined) throw 'the answer was handed over but did not arrive';
  } else {
    value = type.startsWith('application/json') ? await res.json() : await res.arrayBuffer();
  }
  if (res.headers.get('X-Ipc-Result') !== 'ok') throw value;
  return value as T;
}

let backend: ShellBackend = nativeBackend;

/** Replaces the transport (tests install the in-memory double). */
export function setShellBackend(next: ShellBackend): void {
  backend = next;
}

export function invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  return backend.invoke<T>(cmd, args, options);
}

export function currentLabel(): string {
  return backend.label();
}

export function pageConfig(): PageConfig {
  return backend.config();
}

// ---- native-to-page messages ----

let nextChannelId = 1;
const channels = new Map<number, Channel<never>>();
type EventHandler = (event: ShellEvent) => void;
const eventHandlers = new Map<string, Set<EventHandler>>();

/**
 * A stream of messages from the native side, in the order sent. Passed to a command as an
 * argument; JSON messages arrive as values, raw ones as ArrayBuffers.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, this as Channel<never>);
  }

  /** Stops delivery to this channel; later messages are dropped. */
  close(): void {
    channels.delete(this.id);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

function decodeBase64(text: string): ArrayBuffer {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out.buffer;
}

/** Delivers one batch of native messages. Exported for the double and for tests. */
export function receive(batch: unknown[]): void {
  for (const item of batch) {
    if (!Array.isArray(item)) continue;
    const [kind, id, data] = item as [string, number, unknown];
    if (kind === 'e') {
      dispatchEvent(data as ShellEvent);
      continue;
    }
    const channel = channels.get(id);
    if (!channel) continue;
    const message = kind === 'b' ? decodeBase64(data as string) : data;
    try {
      (channel.onmessage as (m: unknown) => void)(message);
    } catch (err) {
      console.error('[shell] a channel handler failed', err);
    }
  }
}

export function dispatchEvent(e: ShellEvent): void {
  const handlers = eventHandlers.get(e.event);
  if (!handlers) return;
  for (const h of [...handlers]) {
    try {
      h(e);
    } catch (err) {
      console.error('[shell] an event handler failed', err);
    }
  }
}

/** Registers a page-side handler; the caller tells the native side separately. */
export function addEventHandler(event: string, handler: EventHandler): () => boolean {
  let set = eventHandlers.get(event);
  if (!set) {
    set = new Set();
    eventHandlers.set(event, set);
  }
  set.add(handler);
  return () => {
    const s = eventHandlers.get(event);
    const removed = !!s?.delete(handler);
    if (s && s.size === 0) eventHandlers.delete(event);
    return removed;
  };
}

// What the native side hands over through the page's helper (whole files, see fs.readFile, and
// large raw answers), by the number the call gave; a number is taken only while its call waits,
// so nothing handed to a page that stopped waiting (or to the next page after a reload) is kept.
const handedFiles = new Map<number, ArrayBuffer | null>();
// Numbers start at a random point per page, so a hand-over meant for the page before a reload
// never matches one the next page waits for.
let nextHandOver = 1 + Math.floor(Math.random() * 2 ** 40);

export interface HandOver {
  readonly id: number;
  /** What arrived under the number (once), or undefined. */
  take(): ArrayBuffer | undefined;
  /** Stops waiting: what arrives later is refused. */
  release(): void;
}

/** A number under which the native side may hand this page an ArrayBuffer while the caller waits. */
export function expectHandOver(): HandOver {
  const id = nextHandOver++;
  handedFiles.set(id, null);
  return {
    id,
    take() {
      const buffer = handedFiles.get(id) ?? undefined;
      handedFiles.set(id, null);
      return buffer;
    },
    release() {
      handedFiles.delete(id);
    },
  };
}

// Bytes the page offers for a whole-file write or a large call body, by number, while the call
// runs; the native side's helper reads them from here (pieces are written one after the other).
const offeredFiles = new Map<number, Uint8Array | ArrayBuffer | readonly Uint8Array[]>();

/** Offers `bytes` to the native side under a new number while `write` runs with that number. */
export async function withOfferedFile<T>(bytes: Uint8Array | ArrayBuffer | readonly Uint8Array[], write: (id: number) => Promise<T>): Promise<T> {
  const id = nextHandOver++;
  offeredFiles.set(id, bytes);
  try {
    return await write(id);
  } finally {
    offeredFiles.delete(id);
  }
}

function installReceiver(): void {
  if (typeof window === 'undefined') return;
  window.__SHELL_FILE__ = (id, buffer) => {
    if (!handedFiles.has(id)) throw new Error('no call waits for this hand-over');
    handedFiles.set(id, buffer);
  };
  window.__SHELL_FILE_OUT__ = (id) => offeredFiles.get(id);
  const pending = window.__SHELL_PENDING__ ?? [];
  window.__SHELL_RX__ = receive;
  for (const batch of pending.splice(0)) receive(batch);
}

installReceiver();
