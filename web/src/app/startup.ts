// The start-up work of each window. Every installer guards itself, so running this twice (strict
// mode mounts twice in development) does nothing more.
import { registerSaveForExit } from '../lib/quit';
import { connectRecordingStatus } from '../lib/recordingStatus';
import {
  endRecordingForSignOut,
  notify,
  parkRecordingsLeftInReview,
  recordingController,
  recordingStatusSource,
  resetUpload,
  setSyncNotifier,
  startPendingSync,
  startRecordingBridge,
  startRecordingFromAnywhere,
  watchMainMinimize,
} from '../recording';
import { registerStorageFullHandler, registerUnauthorizedHandler } from '../server/apiClient';
import { useAuthStore } from '../server/authStore';
import { describeError } from '../server/errors';
import { useStoragePreferenceStore } from '../server/storagePreference';
import { notification, reportFirstScreenShown } from '../shell';
import { installCloseHandler } from './closeToQuit';
import { installActionItemsDeepLink, startShareDeepLinks } from './deepLinks';
import { showStorageFullAlert } from './storageFullAlert';
import { setupTray } from './tray';
import { setStartRecordingAction } from './layouts';
import { installWindowOpen } from './windowOpen';

async function requestNotificationPermission(): Promise<void> {
  if (!(await notification.isPermissionGranted())) await notification.requestPermission();
}

/**
 * Tells the native side once this window shows its first real screen (the stored session read,
 * then two frames), so the floating widget's page, held back until then because it shares this
 * page's process, loads without slowing the start. A hidden window draws no frames: the native
 * side then loads that page a few seconds after the start on its own.
 */
function reportFirstScreen(): void {
  const report = () => {
    reportFirstScreenShown().catch((err) => console.warn('[startup] could not report the first screen:', describeError(err)));
  };
  const afterTwoFrames = () => {
    requestAnimationFrame(() => requestAnimationFrame(report));
  };
  if (useAuthStore.getState().hydrated) return afterTwoFrames();
  const stop = useAuthStore.subscribe((s) => {
    if (!s.hydrated) return;
    stop();
    afterTwoFrames();
  });
}

let connected = false;

/**
 * Plugs the features into the layers below them, which never import a feature: what a 401 and a
 * storage-full answer start, the recorder's status, its and the import's reset at sign-out and
 * (main window) its save before the program quits.
 */
export function connectLayers(label: string): void {
  if (connected) return;
  connected = true;
  registerUnauthorizedHandler(() => {
    void useAuthStore
      .getState()
      .logout()
      .catch((err) => console.warn('[auth] sign-out after 401 failed (non-fatal):', describeError(err)));
  });
  registerStorageFullHandler(showStorageFullAlert);
  connectRecordingStatus(recordingStatusSource);
  // The import's reset runs before the recorder's.
  useAuthStore.getState().addLogoutListener(resetUpload);
  useAuthStore.getState().addLogoutListener(endRecordingForSignOut);
  if (label === 'main') registerSaveForExit(() => recordingController.saveForExit());
}

let started = false;

/**
 * Every window: read the stored session (and, with the recorder, the storage preference and the
 * cross-window recording bridge). The main window only, none waiting for the one before: links,
 * the sync loop (which first parks recordings an earlier run left in review), notifications, close-to-quit, (the minimise watcher), the tray, window.open.
 */
export function runStartup(label: string): void {
  if (started) return;
  started = true;
  connectLayers(label);
  useAuthStore
    .getState()
    .hydrate()
    .catch((err) => console.error('[auth] could not read the stored session:', describeError(err)));
  useStoragePreferenceStore
    .getState()
    .hydrate()
    .catch((err) => console.error('[storage] could not read the storage preference:', describeError(err)));
  startRecordingBridge(label).catch((err) => console.error('[floater] recording bridge failed:', err));
  if (label !== 'main') return;
  reportFirstScreen();
  setStartRecordingAction(() => {
    void startRecordingFromAnywhere((to) => (window.location.hash = to));
  });
  startShareDeepLinks();
  installActionItemsDeepLink();
  setSyncNotifier(notify);
  startPendingSync(async (userId) => {
    await parkRecordingsLeftInReview(userId);
  });
  requestNotificationPermission().catch((err) => console.warn('[notifications] permission request failed (non-fatal):', err));
  installCloseHandler().catch((err) => console.warn('[quit] close handler failed:', err));
  watchMainMinimize(() => useAuthStore.getState().token !== null).catch((err) =>
    console.error('[floater] minimise watcher failed:', err),
  );
  setupTray().catch((err) => console.warn('[tray] setup failed (non-fatal):', err));
  installWindowOpen();
}
