// Stops an organisation admin until the organisation's storage has been chosen in the web console,
// opens the console for it, and lifts itself as soon as the server reports the choice.
import { useCallback, useEffect, useRef, useState } from 'react';
import { AlertCircle, HardDrive } from 'react-feather';
import { useNavigate } from 'react-router';

import { fetchUserData, useAuthStore } from '../../server/authStore';
import { describeError } from '../../server/errors';
import { needsStorageSetup } from '../../server/roles';
import { getCurrentWindow } from '../../shell';
import { Spinner } from '../../ui/Spinner';
import { consoleRecentlyOpened, openEnterpriseConsole } from './console';
import { SingleFlight, type ReadResult } from './pollStorageSetup';

export type GateView = 'finishing' | 'idle' | 'needsChoice' | 'networkError' | 'consoleFailed' | 'opening';

const READ_TIMEOUT_MS = 15_000;
const FOCUS_RECHECK_MS = 250;

const STATUS_TEXT: Partial<Record<GateView, string>> = {
  needsChoice: "Storage isn't chosen yet. Open the Enterprise Console to choose it.",
  networkError: "Couldn't reach VevurIviru. Check your connection and try again.",
  consoleFailed: "Couldn't open the Enterprise Console. Please try again.",
};

// The user (by id) for whom the console was already opened by itself while this page runs.
let autoOpenedFor: string | null = null;

export function EnterpriseStorageGate() {
  const token = useAuthStore((s) => s.token);
  const user = useAuthStore((s) => s.user);
  const active = !!token && needsStorageSetup(user, token);
  return active ? <ActiveGate /> : null;
}

function ActiveGate() {
  const navigate = useNavigate();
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

  // Coming back to the window (from the console in the browser) checks again, unless the user
  // presses somewhere first.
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

  const chooseStorage = async () => {
    const { token, user } = useAuthStore.getState();
    if (!token) return;
    setView('opening');
    const result = await openEnterpriseConsole(token, user?.console_url);
    if (result === 'failed') setView('consoleFailed');
    else check();
  };

  const logOut = async () => {
    await useAuthStore.getState().logout();
    navigate('/login', { replace: true });
  };

  const status = STATUS_TEXT[view];
  const main = 'flex h-[52px] w-full items-center justify-center rounded-2xl bg-app-primary font-bold text-white disabled:opacity-60';
  const second = 'h-[50px] w-full rounded-2xl border border-app-border bg-app-card font-semibold text-app-text disabled:opacity-60';

  return (
    <div data-testid="storage-gate" className="fixed inset-0 z-[100] overflow-y-auto bg-app-bg">
      <div className="mx-auto flex min-h-full max-w-[28rem] flex-col items-center justify-center gap-4 px-6 py-10 text-center">
        <div className="flex h-[72px] w-[72px] items-center justify-center rounded-full" style={{ background: '#FFF1F1' }}>
          <HardDrive size={34} color="#FF6B6B" />
        </div>
        <h1 className="text-[22px] font-bold text-app-text">Choose Your Organization's Storage</h1>
        <p className="text-[15px] text-app-text-secondary">
          Before you can record or use VevurIviru, choose where your organization's recordings are saved: ZudavUruza (50 GB
          for the whole organization), Google Drive or OneDrive.
        </p>
        <p className="text-[15px] text-app-text-secondary">This is done once, in the Enterprise Console.</p>
        {status && (
          <div role="status" className="flex w-full items-center gap-2 rounded-[10px] p-3 text-left text-[13.5px] text-app-primary-dark" style={{ background: '#FFF1F1' }}>
            <AlertCircle size={16} color="#E85D4F" className="shrink-0" />
            <span>{status}</span>
          </div>
        )}
        {view === 'finishing' ? (
          <div role="status" aria-live="polite" className="flex items-center gap-2 text-app-text-secondary">
            <Spinner />
            Finishing setup…
          </div>
        ) : view === 'networkError' ? (
          <div className="flex w-full flex-col gap-3">
            <button type="button" className={main} onClick={check}>
              Try Again
            </button>
            <button type="button" className={second} onClick={() => void chooseStorage()}>
              Choose Storage
            </button>
          </div>
        ) : (
          <div className="flex w-full flex-col gap-3">
            <button type="button" className={main} disabled={view === 'opening'} onClick={() => void chooseStorage()}>
              {view === 'opening' ? <Spinner /> : 'Choose Storage'}
            </button>
            <button type="button" className={second} disabled={view === 'opening'} onClick={check}>
              Check Again
            </button>
          </div>
        )}
        <button type="button" className="mt-2 text-sm text-app-text-muted" onClick={() => void logOut()}>
          Log Out
        </button>
      </div>
    </div>
  );
}
