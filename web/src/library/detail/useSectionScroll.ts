// Scrolls to the route's section once its element exists. Some sections appear only after their
// own data loads (the attachments list), so a missing element is waited for, for a while, and the
// scroll happens once when it shows up. A section that never appears leaves the screen at its top.
import { useEffect } from 'react';

export const SECTION_WAIT_MS = 10_000;

export function useSectionScroll(section: string | null, ready: boolean, waitMs = SECTION_WAIT_MS) {
  useEffect(() => {
    if (!ready || !section) return;
    const id = `section-${section}`;
    const scroll = () => {
      const el = document.getElementById(id);
      if (!el) return false;
      el.scrollIntoView({ behavior: 'smooth', block: 'start' });
      return true;
    };
    if (scroll()) return;
    const observer = new MutationObserver(() => {
      if (scroll()) stop();
    });
    const timer = setTimeout(() => stop(), waitMs);
    function stop() {
      observer.disconnect();
      clearTimeout(timer);
    }
    observer.observe(document.body, { childList: true, subtree: true });
    return stop;
  }, [section, ready, waitMs]);
}
