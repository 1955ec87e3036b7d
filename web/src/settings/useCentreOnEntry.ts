// Brings one part of a screen to the middle of the view shortly after entry, and keeps it there
// while its content is still arriving (statuses from the server, a folder resolved on this device
// change its height), until the user scrolls or presses a key, or a moment has passed. One scroll
// at entry alone would leave the part off centre when its content comes later.
import { useEffect } from 'react';

/** How long after the first scroll a change of the part's size brings it back to the middle. */
export const CENTRE_SETTLE_MS = 3000;

const USER_INPUT = ['wheel', 'pointerdown', 'touchstart', 'keydown'] as const;

export function useCentreOnEntry(elementId: string, enabled: boolean, delayMs: number) {
  useEffect(() => {
    if (!enabled) return;
    const centre = () => document.getElementById(elementId)?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    let observer: ResizeObserver | undefined;
    let settle: ReturnType<typeof setTimeout> | undefined;
    const stop = () => {
      observer?.disconnect();
      clearTimeout(settle);
      for (const type of USER_INPUT) window.removeEventListener(type, stop, true);
    };
    const start = setTimeout(() => {
      centre();
      const el = document.getElementById(elementId);
      if (!el || typeof ResizeObserver === 'undefined') return;
      let first = true;
      observer = new ResizeObserver(() => {
        // The observer reports the size it starts with: that one was just centred.
        if (first) first = false;
        else centre();
      });
      observer.observe(el);
      for (const type of USER_INPUT) window.addEventListener(type, stop, true);
      settle = setTimeout(stop, CENTRE_SETTLE_MS);
    }, delayMs);
    return () => {
      clearTimeout(start);
      stop();
    };
  }, [elementId, enabled, delayMs]);
}
