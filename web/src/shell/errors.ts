// Plugin calls reject with the native side's text. The plugin wrappers turn that text into an
// Error (named "ShellError"), so callers and the one error-to-text rule show the native reason
// ("forbidden path: ...", "the request to ... timed out") rather than a bare fallback.
import { invoke, type InvokeArgs, type InvokeOptions } from './core';

export class ShellError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ShellError';
  }
}

export function toShellError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new ShellError(reason);
  return new ShellError(JSON.stringify(reason) ?? String(reason));
}

/** `invoke`, with a rejection turned into a ShellError. */
export async function call<T>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  try {
    return await invoke<T>(cmd, args, options);
  } catch (reason) {
    throw toShellError(reason);
  }
}

/** Raw answers arrive as ArrayBuffers (from the double possibly as views): always a Uint8Array. */
export function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new ShellError('expected raw bytes from the native side');
}
