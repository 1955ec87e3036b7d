// Infinite lists: asks for the next page while an empty marker after the last row is within
// `marginPx` of the window. The observer reports crossings; this web engine sometimes misses one
// while the list grows under a held scroll, so scrolls and each arriving page look at the marker too.
import { useEffect, useRef, type RefObject } from 'react';

export interface PagingMarkerOptions {
  /** A next page exists (and paging is wanted now). */
  hasMore: boolean;
  /** A next page is on its way. */
  fetching: boolean;
  fetchMore: () => unknown;
  /** Changes whenever rows arrive, so the marker is looked at again. */
  rowCount: number;
  marginPx?: number;
}

export function usePagingMarker(marker: RefObject<HTMLElement | null>, { hasMore, fetching, fetchMore, rowCount, marginPx = 200 }: PagingMarkerOptions): void {
  const fetchingNow = useRef(fetching);
  fetchingNow.current = fetching;
  useEffect(() => {
    const el = marker.current;
    if (!el || !hasMore) return;
    // One page at a time: a call while one is on its way does nothing.
    const more = () => {
      if (fetchingNow.current) return;
      fetchingNow.current = true;
      void fetchMore();
    };
    const lookAtMarker = () => {
      const r = el.getBoundingClientRect();
      if (r.height + r.width > 0 && r.top <= window.innerHeight + marginPx && r.bottom >= -marginPx) more();
    };
    const observer =
      typeof IntersectionObserver === 'undefined'
        ? null
        : new IntersectionObserver((seen) => seen.some((e) => e.isIntersecting) && more(), { rootMargin: `${marginPx}px` });
    observer?.observe(el);
    document.addEventListener('scroll', lookAtMarker, { capture: true, passive: true });
    if (!fetching) lookAtMarker();
    return () => {
      observer?.disconnect();
      document.removeEventListener('scroll', lookAtMarker, { capture: true });
    };
  }, [marker, hasMore, fetching, fetchMore, rowCount, marginPx]);
}
