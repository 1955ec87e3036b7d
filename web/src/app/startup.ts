// The start-up work of each window. Every installer guards itself, so running this twice (strict
// mode mounts twice in development) does nothing more.
import { useAuthStore } from '../account/authStore';
import { describeError } from '../account/apiClient';
import { installRecorder } from '../recording/recorder';
import { notification } from '../shell';
import { installCloseHandler } from './closeToQuit';
import { installActionItemsDeepLink, startShareDeepLinks } from './deepLinks';
import { setupTray } from './tray';
import { installWindowOpen } from './windowOpen';

async function requestNotificationPermission(): Promise<void> {
  if (!(await notification.isPermissionGranted())) await notification.requestPermission();
}

let started = false;

/**
 * Every window: read the stored session (and, with the recorder, the storage preference and the
 * cross-window recording bridge). The main window only, none waiting for the one before: links,
 * (the sync loop), notifications, close-to-quit, (the minimise watcher), the tray, window.open.
 */
export function runStartup(label: string): void {
  if (started) return;
  started = true;
  useAuthStore
    .getState()
    .hydrate()
    .catch((err) => console.error('[auth] could not read the stored session:', describeError(err)));
  installRecorder(label);
  if (label !== 'main') return;
  startShareDeepLinks();
  installActionItemsDeepLink();
  requestNotificationPermission().catch((err) => console.warn('[notifications] permission request failed (non-fatal):', err));
  installCloseHandler().catch((err) => console.warn('[quit] close handler failed:', err));
  setupTray().catch((err) => console.warn('[tray] setup failed (non-fatal):', err));
  installWindowOpen();
}
