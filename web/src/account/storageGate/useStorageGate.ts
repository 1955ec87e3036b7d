// What the storage gate shows, and the checks behind it: reads the user from the server until the
// organisation's storage is chosen, opening the console by itself once per user, and again when
// the window comes back to the front.
import { useCallback, useEffect, useRef, useState } from 'react';

import { fetchUserData, useAuthStore } from '../../server/authStore';
import { describeError } from '../../server/errors';
import { needsStorageSetup } from '../../server/roles';
import { consoleRecentlyOpened, openEnterpriseConsole } from './console';
import { SingleFlight, type ReadResult } from './pollStorageSetup';
import { useFocusRecheck } from './useFocusRecheck';

export type GateView = 'finishing' | 'idle' | 'needsChoice' | 'networkError' | 'consoleFailed' | 'opening';

const READ_TIMEOUT_MS = 15_000;

// The user (by id) for whom the console was already opened by itself while this page runs.
let autoOpenedFor: string | null = null;

export function useStorageGate() {
  const [view, setView] = useState<GateView>('finishing');
  const generation = useRef(0);
  const runner = useRef(new SingleFlight());
  const openingFailed = useRef(false);

  const autoOpenConsole = useCallback(async () => {
    const { token, user } = useAuthStore.getState();
    if (!token || !user || !needsStorageSetup(user, token)) return;
    const id = user.id === undefined || user.id === null ? '' : String(user.id);
    if (autoOpenedFor === id || consoleRecentlyOpened()) return;
    autoOpenedFor = id;
    if ((await openEnterpriseConsole(token, user.console_url)) === 'failed') openingFailed.current = true;
  }, []);

  const check = useCallback(() => {
    if (!useAuthStore.getState().token) return;
    const mine = generation.current;
    const stale = () => generation.current !== mine || !useAuthStore.getState().token;
    setView('finishing');
    const read = async (): Promise<ReadResult> => {
      try {
        const answer = await fetchUserData({ timeoutMs: READ_TIMEOUT_MS });
        if (stale()) return { ok: false };
        if (answer && Object.keys(answer).length > 0) await useAuthStore.getState().updateUser(answer);
        return { ok: true, setupRequired: answer?.storage_setup_required === true };
      } catch (err) {
        console.warn('[EnterpriseStorageGate] Could not read user_data:', describeError(err));
        return { ok: false };
      }
    };
    void runner.current
      .start({
        read,
        onRead: (r) => (r.ok && r.setupRequired ? autoOpenConsole() : undefined),
        isCancelled: stale,
      })
      .then((outcome) => {
        if (stale()) return;
        if (outcome === 'needsChoice') {
          setView(openingFailed.current ? 'consoleFailed' : 'needsChoice');
          openingFailed.current = false;
        } else if (outcome === 'networkError') {
          setView('networkError');
        } else {
          setView('idle');
        }
      });
  }, [autoOpenConsole]);

  // Active from mount to unmount: a check at the start; leaving cancels whatever runs.
  useEffect(() => {
    check();
    return () => {
      // A counter, not an element: raising it at unmount is what makes late answers stale.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      generation.current++;
      runner.current = new SingleFlight();
      openingFailed.current = false;
    };
  }, [check]);

  useFocusRecheck(check);

  const chooseStorage = async () => {
    const { token, user } = useAuthStore.getState();
    if (!token) return;
    setView('opening');
    const result = await openEnterpriseConsole(token, user?.console_url);
    if (result === 'failed') setView('consoleFailed');
    else check();
  };

  return { view, check, chooseStorage };
}
