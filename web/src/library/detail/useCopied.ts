// Copy feedback: the copied state lasts a while; a new copy restarts the timer, which goes with the card.
import { useCallback, useEffect, useRef, useState } from 'react';

export function useCopied(ms: number): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const mark = useCallback(() => {
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), ms);
  }, [ms]);
  return [copied, mark];
}

/** Writes to the clipboard and marks success only when the write was accepted. */
export async function copyText(text: string, onCopied: () => void): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    onCopied();
    return true;
  } catch (err) {
    console.warn('[detail] clipboard refused the copy:', err);
    return false;
  }
}
