// Links and folders handed to the system: web, mail and phone links open in the user's handlers
// (nothing else: no file: or javascript: links); a recording's folder is shown in the file
// manager, the item selected, never opened or run.
import { call } from './errors';

export const OPENABLE_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

/** Opens a link in the system's default handler (the browser for web links). */
export function openUrl(url: string): Promise<void> {
  return call('plugin:opener|open_url', { url });
}

/** Shows the file or folder selected in the system's file manager; with `root`, only an item
 *  inside that folder (links resolved). */
export function revealItemInDir(path: string, { root }: { root?: string } = {}): Promise<void> {
  return call('plugin:opener|reveal_item_in_dir', root === undefined ? { path } : { path, root });
}

function linkOf(event: MouseEvent): HTMLAnchorElement | null {
  for (const node of event.composedPath()) {
    if (node instanceof HTMLAnchorElement || (node instanceof Element && node.tagName === 'A')) {
      return node as HTMLAnchorElement;
    }
  }
  return null;
}

function onClick(event: MouseEvent): void {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = linkOf(event);
  const href = link?.getAttribute('href');
  if (!link || !href) return;
  if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  let url: URL;
  try {
    url = new URL(link.href);
  } catch {
    return;
  }
  if (!OPENABLE_SCHEMES.includes(url.protocol)) return;
  event.preventDefault();
  openUrl(url.href).catch((err) => console.error('[shell] could not open a link', err));
}

let intercepting = false;

/**
 * Sends link clicks that would open a new window (target "_blank", or Ctrl / Shift held) with a
 * web, mail or phone address to the system's handler instead. Other clicks stay with the page.
 * A second call does nothing.
 */
export function interceptLinkClicks(): void {
  if (intercepting || typeof document === 'undefined') return;
  intercepting = true;
  document.addEventListener('click', onClick);
}
