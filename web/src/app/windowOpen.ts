// Links that screens open with window.open leave the program for the system browser.
import { openExternal } from '../lib/external';

export function installWindowOpen(): void {
  window.open = ((url?: string | URL) => {
    if (url !== undefined && url !== null && String(url) !== '') {
      void openExternal(String(url)).catch((err) => console.warn('[opener] could not open a link:', err instanceof Error ? err.message : String(err)));
    }
    return null;
  }) as typeof window.open;
}
