// Coming back to the window (from the console in the browser) checks again, unless the user
// presses somewhere first.
import { useEffect } from 'react';

import { getCurrentWindow } from '../../shell';

const FOCUS_RECHECK_MS = 250;

export function useFocusRecheck(check: () => void) {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let unlisten: (() => void) | undefined;
    let ended = false;
    const cancel = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };
    getCurrentWindow()
      .onFocusChanged((focused) => {
        cancel();
        if (focused) timer = setTimeout(check, FOCUS_RECHECK_MS);
      })
      .then((off) => {
        if (ended) off();
        else unlisten = off;
      })
      .catch((err) => console.warn('[EnterpriseStorageGate] focus listener failed:', err));
    window.addEventListener('pointerdown', cancel, true);
    return () => {
      ended = true;
      cancel();
      unlisten?.();
      window.removeEventListener('pointerdown', cancel, true);
    };
  }, [check]);
}
