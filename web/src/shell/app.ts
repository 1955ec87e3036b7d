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

/** Asks the web engine to collect the page's unreachable objects now, so that large data the
 *  page let go of (a Blob's bytes live outside the page) is freed while the app sits idle.
 *  Fire and forget: it never waits for the collection and never fails. */
export function collectGarbage(): void {
  void Promise.resolve()
    .then(() => invoke('plugin:app|collect_garbage'))
    .catch(() => {});
}
