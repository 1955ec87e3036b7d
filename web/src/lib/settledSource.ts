// The source of one media element, changed only while the element is not loading.
//
// The web engine's media pipeline can deadlock the page's thread when an element's source is
// replaced or removed while the element is still loading it: the pipeline's parser waits for the
// page's thread, which waits for the parser, and the page never answers again. So a source goes to
// the element, or leaves it, only once the element has settled on the one it has (its first data,
// able to play, or failed), and always the same way: pause, remove the source, load() (which
// empties the pipeline). A source wanted meanwhile waits; only the newest is used.

/** The element is not busy loading a source: it has data, failed, has none, or waits for a play. */
export function hasSettled(el: HTMLMediaElement): boolean {
  if (el.error !== null || el.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA) return true;
  if (el.networkState === HTMLMediaElement.NETWORK_EMPTY || el.networkState === HTMLMediaElement.NETWORK_NO_SOURCE) return true;
  // preload="none": it loads nothing before a play.
  return el.networkState === HTMLMediaElement.NETWORK_IDLE && el.readyState === HTMLMediaElement.HAVE_NOTHING && el.preload === 'none';
}

const SETTLING_EVENTS = ['loadeddata', 'canplay', 'error'] as const;

/** A load that never settles (a network that stalls) is not waited for longer than this: a stalled
 *  load has nothing in flight to deadlock on. */
export const SETTLE_LIMIT_MS = 20_000;

/** Calls `then` once the element has settled (at once when it has); the answer cancels the wait. */
export function whenSettled(el: HTMLMediaElement, then: () => void): () => void {
  if (hasSettled(el)) {
    then();
    return () => {};
  }
  const done = () => {
    cancel();
    then();
  };
  const timer = setTimeout(done, SETTLE_LIMIT_MS);
  const cancel = () => {
    clearTimeout(timer);
    for (const e of SETTLING_EVENTS) el.removeEventListener(e, done);
  };
  for (const e of SETTLING_EVENTS) el.addEventListener(e, done);
  return cancel;
}

/** Stops the element and lets go of its source. */
export function releaseSource(el: HTMLMediaElement): void {
  el.pause();
  el.removeAttribute('src');
  el.load();
}

/** What the element was doing when its source was replaced. */
export interface BeforeSwitch {
  playing: boolean;
  position: number;
}

export interface SettledSourceOptions {
  /** A source went to the element: `before` is what it was doing with the one it replaced (null
   *  when it had none). A new source loads stopped and at the element's default speed. */
  onApplied?: (el: HTMLMediaElement, before: BeforeSwitch | null) => void;
  /** A source the element let go of, or that never reached it: its owner may revoke it now. */
  onDropped?: (src: string) => void;
}

/** The source of one element at a time, attached while it is on the screen. */
export class SettledSource {
  private el: HTMLMediaElement | null = null;
  /** The source the element has (null: none). */
  private current: string | null = null;
  /** The source it is to have. */
  private wanted: string | null = null;
  private stopWaiting: (() => void) | null = null;
  /** An element left while loading: let go of once it has settled (unless attached again first). */
  private leaving: { el: HTMLMediaElement; src: string; cancel: () => void } | null = null;

  constructor(private readonly options: SettledSourceOptions = {}) {}

  attach(el: HTMLMediaElement): void {
    if (this.leaving?.el === el) {
      // The same element back before it was let go of (a screen mounted again at once).
      this.leaving.cancel();
      this.current = this.leaving.src;
      this.leaving = null;
    }
    this.el = el;
    this.update();
  }

  /** The source the element is to have: given to it now, or once it has settled. */
  want(src: string | null): void {
    if (src === this.wanted) return;
    if (this.wanted !== null && this.wanted !== this.current) this.options.onDropped?.(this.wanted);
    this.wanted = src;
    this.update();
  }

  /** The element leaves the screen: its source goes once it has settled. */
  detach(): void {
    const el = this.el;
    this.el = null;
    this.stopWaiting?.();
    this.stopWaiting = null;
    if (this.wanted !== null && this.wanted !== this.current) this.options.onDropped?.(this.wanted);
    this.wanted = null;
    const src = this.current;
    this.current = null;
    if (!el || src === null) return;
    const letGo = () => {
      this.leaving = null;
      releaseSource(el);
      this.options.onDropped?.(src);
    };
    if (hasSettled(el)) {
      letGo();
      return;
    }
    this.leaving = { el, src, cancel: () => {} };
    this.leaving.cancel = whenSettled(el, letGo);
  }

  /** `waited`: the element settled, or the wait reached its limit. */
  private update(waited = false): void {
    const el = this.el;
    if (!el || this.wanted === this.current || this.stopWaiting) return;
    if (this.current !== null && !waited && !hasSettled(el)) {
      this.stopWaiting = whenSettled(el, () => {
        this.stopWaiting = null;
        this.update(true);
      });
      return;
    }
    const old = this.current;
    const before: BeforeSwitch | null = old === null ? null : { playing: !el.paused, position: el.currentTime };
    if (old !== null) releaseSource(el);
    this.current = this.wanted;
    if (this.current !== null) el.src = this.current;
    if (old !== null) this.options.onDropped?.(old);
    if (this.current !== null) this.options.onApplied?.(el, before);
  }
}

/** Revokes an object URL ("blob:"); other addresses need nothing. */
export function revokeObjectUrl(src: string): void {
  if (src.startsWith('blob:')) URL.revokeObjectURL(src);
}
