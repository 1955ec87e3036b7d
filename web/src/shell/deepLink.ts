// Links with the app's schemes: the one the program was started with, and those of later
// launches, which the running copy receives from the second copy.
import { invoke } from './core';
import { listen, type UnlistenFn } from './event';

export const NEW_URL_EVENT = 'deep-link://new-url';

/** The link the program was started with (or the latest one handed over), or null. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current');
}

/** Runs `handler` with the links of every later launch. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(NEW_URL_EVENT, (e) => handler(e.payload));
}
