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
  devBuild: false,
  testHooks: false,
};

interface ShellMeta {
  label: string;
  config: PageConfig;
}

declare global {
  interface Window {
    __SHELL_META__?: ShellMeta;
    __SHELL_PENDING__?: unknown[][];
    __SHELL_RX__?: (batch: unknown[]) => void;
    __SHELL_FILE__?: (id: number, buffer: ArrayBuffer) => void;
    __SHELL_FILE_OUT__?: (id: number) => Uint8Array | readonly Uint8Array[] | undefined;
  }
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
    const res = await fetch(`/__ipc/${encodeURIComponent(cmd)}`, { method: 'POST', body, headers });
    const type = res.headers.get('Content-Type') ?? '';
    const value = type.startsWith('application/json') ? await res.json() : await res.arrayBuffer();
    if (res.headers.get('X-Ipc-Result') !== 'ok') throw value;
    return value as T;
  },
  label: () => window.__SHELL_META__?.label ?? 'main',
  config: () => ({ ...DEFAULT_CONFIG, ...(window.__SHELL_META__?.config ?? {}) }),
};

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

// Whole files the native side handed over through the page's helper (see fs.readFile), by the
// number the call gave them; each is taken once, when the call's answer names it.
const handedFiles = new Map<number, ArrayBuffer>();
let nextHandOver = 1;

/** A number for a file the native side may hand over instead of answering with its bytes. */
export function newHandOverId(): number {
  return nextHandOver++;
}

// Bytes the page offers for a whole-file write, by number, while the write call runs; the
// native side's helper reads them from here (pieces are written one after the other).
const offeredFiles = new Map<number, Uint8Array | readonly Uint8Array[]>();

/** Offers `bytes` to the native side under a new number while `write` runs with that number. */
export async function withOfferedFile<T>(bytes: Uint8Array | readonly Uint8Array[], write: (id: number) => Promise<T>): Promise<T> {
  const id = newHandOverId();
  offeredFiles.set(id, bytes);
  try {
    return await write(id);
  } finally {
    offeredFiles.delete(id);
  }
}

/** The file handed over under `id`, removed from the page's keeping; undefined when none came. */
export function takeHandedFile(id: number): ArrayBuffer | undefined {
  const buffer = handedFiles.get(id);
  handedFiles.delete(id);
  return buffer;
}

function installReceiver(): void {
  if (typeof window === 'undefined') return;
  window.__SHELL_FILE__ = (id, buffer) => {
    handedFiles.set(id, buffer);
  };
  window.__SHELL_FILE_OUT__ = (id) => offeredFiles.get(id);
  const pending = window.__SHELL_PENDING__ ?? [];
  window.__SHELL_RX__ = receive;
  for (const batch of pending.splice(0)) receive(batch);
}

installReceiver();
