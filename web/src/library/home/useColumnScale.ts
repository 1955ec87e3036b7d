// Home's centre column keeps its natural height; when the space is shorter it is drawn smaller.
import { useLayoutEffect, useState, type RefObject } from 'react';

/** available / natural, never above 1, and 1 when nothing has a height yet. */
export function columnScale(available: number, natural: number): number {
  if (natural <= 0 || available <= 0) return 1;
  return Math.min(1, available / natural);
}

export function useColumnScale(area: RefObject<HTMLElement | null>, column: RefObject<HTMLElement | null>): number {
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const a = area.current;
    const c = column.current;
    if (!a || !c) return;
    const measure = () => setScale(columnScale(a.clientHeight, c.offsetHeight));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(a);
    observer.observe(c);
    return () => observer.disconnect();
  }, [area, column]);
  return scale;
}
