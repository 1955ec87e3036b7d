// An in-memory stand-in for the native side, for unit tests and browser tests of the page.
// Commands are answered by handlers the test sets; events and channel messages are delivered
// exactly as the native side would deliver them.
import {
  dispatchEvent,
  nativeBackend,
  receive,
  setShellBackend,
  type InvokeArgs,
  type InvokeOptions,
  type PageConfig,
  type ShellBackend,
} from './core';

export interface RecordedCall {
  cmd: string;
  args: InvokeArgs | undefined;
  options: InvokeOptions | undefined;
}

type Handler = (args: InvokeArgs | undefined, options: InvokeOptions | undefined) => unknown;

export interface ShellDouble {
  readonly calls: RecordedCall[];
  /** Answers `cmd` with what the handler returns (or throws). */
  handle(cmd: string, handler: Handler): void;
  /** Calls made so far to one command. */
  callsTo(cmd: string): RecordedCall[];
  /** An event as the native side (or another window, by `source`) sends it. */
  emitFromNative(event: string, payload: unknown, source?: string): void;
  /** A message on a channel, as the native side sends it (bytes arrive as an ArrayBuffer). */
  sendToChannel(id: number, message: unknown): void;
  setLabel(label: string): void;
  restore(): void;
}

export function installShellDouble(init: { label?: string; config?: Partial<PageConfig> } = {}): ShellDouble {
  let label = init.label ?? 'main';
  const config: PageConfig = {
    apiBaseUrl: 'http://127.0.0.1:9/api',
    webBaseUrl: 'http://127.0.0.1:9',
    streamingUrl: 'ws://127.0.0.1:9/v1/listen',
    devBuild: true,
    testHooks: true,
    ...init.config,
  };
  const calls: RecordedCall[] = [];
  const handlers = new Map<string, Handler>();

  handlers.set('plugin:event|listen', () => null);
  handlers.set('plugin:event|unlisten', () => null);
  handlers.set('plugin:event|emit', (args) => {
    const a = args as { event: string; payload: unknown };
    dispatchEvent({ event: a.event, payload: a.payload, source: label });
    return null;
  });
  handlers.set('plugin:event|emit_to', (args) => {
    const a = args as { target: string; event: string; payload: unknown };
    if (a.target === label) dispatchEvent({ event: a.event, payload: a.payload, source: label });
    return null;
  });

  const backend: ShellBackend = {
    async invoke<T>(cmd: string, args: InvokeArgs | undefined, options: InvokeOptions | undefined): Promise<T> {
      // Arguments cross a JSON boundary in the real transport; channels become references.
      const sent =
        args instanceof Uint8Array || args instanceof ArrayBuffer ? args : JSON.parse(JSON.stringify(args ?? {}));
      calls.push({ cmd, args: sent, options });
      const handler = handlers.get(cmd);
      if (!handler) throw `command ${cmd} not found`;
      return (await handler(sent, options)) as T;
    },
    label: () => label,
    config: () => config,
  };
  setShellBackend(backend);

  return {
    calls,
    handle: (cmd, handler) => void handlers.set(cmd, handler),
    callsTo: (cmd) => calls.filter((c) => c.cmd === cmd),
    emitFromNative: (event, payload, source = '') => dispatchEvent({ event, payload, source }),
    sendToChannel: (id, message) => {
      if (message instanceof ArrayBuffer || message instanceof Uint8Array) {
        const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
        let bin = '';
        for (const b of bytes) bin += String.fromCharCode(b);
        receive([['b', id, btoa(bin)]]);
      } else {
        receive([['j', id, message]]);
      }
    },
    setLabel: (l) => {
      label = l;
    },
    restore: () => setShellBackend(nativeBackend),
  };
}
