// The app's identity as the native side reports it.
import { invoke } from './core';

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name');
}

export interface IconImage {
  width: number;
  height: number;
  rgba: number[];
}

export function defaultWindowIcon(): Promise<IconImage> {
  return invoke<IconImage>('plugin:app|default_window_icon');
}

/** Asks the web engine to collect the page's unreachable objects now and return the freed memory
 *  to the system (while recording, the spent frames). Fire and forget: it never waits for the
 *  collection and never fails. */
export function collectGarbage(): void {
  void Promise.resolve()
    .then(() => invoke('plugin:app|collect_garbage'))
    .catch(() => {});
}

/** The collection, then the engine's own response to memory pressure (its caches emptied,
 *  compiled code dropped), for a page at rest that let go of large data (a Blob's bytes live
 *  outside the page): after a save or a discard. Fire and forget, like `collectGarbage`. */
export function releaseMemory(): void {
  void Promise.resolve()
    .then(() => invoke('plugin:app|release_memory'))
    .catch(() => {});
}
