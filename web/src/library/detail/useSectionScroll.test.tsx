import { act, cleanup, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useSectionScroll } from './useSectionScroll';

let scrolled: string[] = [];
afterEach(() => {
  cleanup();
  scrolled = [];
});
Element.prototype.scrollIntoView = function (this: Element) {
  scrolled.push(this.id);
};

let showLater: (on: boolean) => void = () => {};
function Screen({ section, waitMs }: { section: string; waitMs?: number }) {
  const [shown, setShown] = useState(false);
  showLater = setShown;
  useSectionScroll(section, true, waitMs);
  return <div>{shown && <section id="section-attachments" />}</div>;
}

describe('useSectionScroll', () => {
  it('waits for a section that appears after its data loads, and scrolls to it once', async () => {
    render(<Screen section="attachments" />);
    expect(scrolled).toEqual([]);
    await act(async () => showLater(true));
    await act(async () => showLater(false));
    await act(async () => showLater(true));
    expect(scrolled).toEqual(['section-attachments']);
  });

  it('gives up after the wait, so a late element does not pull the screen away', async () => {
    vi.useFakeTimers();
    try {
      render(<Screen section="attachments" waitMs={1000} />);
      await act(async () => vi.advanceTimersByTime(1001));
      await act(async () => showLater(true));
      expect(scrolled).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});
