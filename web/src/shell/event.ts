// Events between windows and from the native side ("deep-link://new-url", "recording://state",
// window events). A listener is registered natively too, so the native side only sends what a
// page listens to and knows when a close request has a handler.
import { addEventHandler, invoke, type ShellEvent } from './core';

export type UnlistenFn = () => void;
export type { ShellEvent };

export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const remove = addEventHandler(event, handler as (e: ShellEvent) => void);
  try {
    await invoke('plugin:event|listen', { event });
  } catch (err) {
    remove();
    throw err;
  }
  return () => {
    if (remove()) void invoke('plugin:event|unlisten', { event }).catch(() => {});
  };
}

export async function once<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  let unlisten: UnlistenFn = () => {};
  unlisten = await listen<T>(event, (e) => {
    unlisten();
    handler(e);
  });
  return unlisten;
}

/** To every window, this one included. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null });
}

/** To the window with this label. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
}
