// While the main window is minimised the floater stands in for it. The watcher hides only a
// floater it showed itself: one the user opened (tray, shrink button) stays.
import { AppWindow, getCurrentWindow } from '../../shell';
import { hideFloater, showFloater } from '../windows/windows';

const FOCUS_RECHECK_MS = [400, 1_000];

let installed = false;
let shownByWatcher = false;
const uninstall: (() => void)[] = [];

export async function watchMainMinimize(isSignedIn: () => boolean): Promise<void> {
  if (installed) return;
  installed = true;
  const main: AppWindow = getCurrentWindow();
  const check = async () => {
    if (!isSignedIn()) return;
    try {
      const minimized = await main.isMinimized();
      if (minimized && !shownByWatcher) {
        shownByWatcher = true;
        await showFloater();
      } else if (!minimized && shownByWatcher) {
        shownByWatcher = false;
        await hideFloater();
      }
    } catch (err) {
      console.error('[floater] minimize-to-floater check failed:', err);
    }
  };
  const run = () => void check();
  document.addEventListener('visibilitychange', run);
  uninstall.push(() => document.removeEventListener('visibilitychange', run));
  uninstall.push(await main.onResized(run));
  uninstall.push(
    await main.onFocusChanged(() => {
      run();
      for (const ms of FOCUS_RECHECK_MS) setTimeout(run, ms);
    }),
  );
}

/** For tests: the next call installs again, with a clean memory. */
export function resetMinimizeWatcherForTests(): void {
  for (const off of uninstall.splice(0)) off();
  installed = false;
  shownByWatcher = false;
}
