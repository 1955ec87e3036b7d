// Links with the program's own schemes: a share link opens a recording somebody shared, an
// action-items link opens the board, optionally on one bucket. Links arrive as lists, from the
// program's launch (the current links) and from later launches ("deep-link://new-url").
import { setPendingSharedToken } from '../lib/pendingSharedLink';
import { ACTION_ITEM_BUCKETS, type ActionItemBucket } from '../server/actionItems';
import { deepLink, getCurrentWindow } from '../shell';

const SHARE_RE = /^(?:zivadazizu|vevuriviru):\/\/share\/([^/?#]+)/i;
const ACTION_ITEMS_RE = /^(?:zivadazizu|vevuriviru):\/\/action-items(?:[/?#]|$)/i;
const BUCKET_RE = /[?&]bucket=([^&#]+)/;

/**
 * The raw token of a share link, or null when the link is not one. Not decoded yet: a malformed
 * escape must end the handling of the whole list, which the caller decides.
 */
export function matchShareLink(url: string): string | null {
  const m = SHARE_RE.exec(url);
  return m ? m[1] : null;
}

/** The bucket of an action-items link ("" for none), or null when the link is not one. */
export function parseActionItemsLink(url: string): ActionItemBucket | '' | null {
  if (!ACTION_ITEMS_RE.test(url)) return null;
  const m = BUCKET_RE.exec(url);
  const bucket = m ? m[1].toLowerCase() : '';
  return (ACTION_ITEM_BUCKETS as readonly string[]).includes(bucket) ? (bucket as ActionItemBucket) : '';
}

/** The hash route for an action-items bucket. */
export function actionItemsRoute(bucket: string): string {
  return bucket ? `/action-items?bucket=${bucket}` : '/action-items';
}

function ignore(): void {}

export function handleShareLinks(urls: readonly unknown[]): void {
  let token: string | null = null;
  for (const url of urls) {
    if (typeof url !== 'string') continue;
    const raw = matchShareLink(url);
    if (raw === null) continue;
    try {
      token = decodeURIComponent(raw);
    } catch {
      return; // malformed escapes: this list is dropped
    }
    if (token) break;
  }
  if (!token) return;
  const win = getCurrentWindow();
  win.show().then(() => win.setFocus()).catch(ignore);
  setPendingSharedToken(token);
  window.location.hash = `/shared/${encodeURIComponent(token)}`;
}

export function handleActionItemsLinks(urls: readonly unknown[]): void {
  for (const url of urls) {
    if (typeof url !== 'string') continue;
    const bucket = parseActionItemsLink(url);
    if (bucket === null) continue;
    const win = getCurrentWindow();
    win
      .unminimize()
      .then(() => win.show())
      .then(() => win.setFocus())
      .catch(ignore);
    window.location.hash = actionItemsRoute(bucket);
    return;
  }
}

function installLinkHandler(handle: (urls: readonly unknown[]) => void): void {
  deepLink
    .getCurrent()
    .then((urls) => {
      if (Array.isArray(urls)) handle(urls);
    })
    .catch(ignore);
  deepLink
    .onOpenUrl((urls) => {
      if (Array.isArray(urls)) handle(urls);
    })
    .catch(ignore);
}

let shareInstalled = false;
export function startShareDeepLinks(): void {
  if (shareInstalled) return;
  shareInstalled = true;
  installLinkHandler(handleShareLinks);
}

let actionItemsInstalled = false;
export function installActionItemsDeepLink(): void {
  if (actionItemsInstalled) return;
  actionItemsInstalled = true;
  installLinkHandler(handleActionItemsLinks);
}
