// In test builds only (the native side says so at start), the end-to-end suite reaches the page
// through globals, since WebDriver scripts cannot import the page's modules.
import { useSyncExternalStore } from 'react';

import { peekPendingSharedToken } from '../lib/pendingSharedLink';
import { createScriptedRecorder, recordingController, reviewWriteHold, setUploadTimings, usePendingSyncStore, useRecordingStore } from '../recording';
import { useAuthStore } from '../server/authStore';
import * as driveLinks from '../server/driveLinks';
import { useLanguageStore } from '../server/languageStore';
import * as localRecordingStorage from '../server/localRecordingStorage';
import * as recordingContent from '../server/recordingContent';
import * as recordingsApi from '../server/recordingsApi';
import * as recordingUploads from '../server/recordingUploads';
import * as storagePreference from '../server/storagePreference';
import type { UserRecord } from '../server/types';
import * as shell from '../shell';
import { pushAlert, useAlertQueueStore } from '../ui/alerts';
import { removeCloseHandlerForTests } from './closeToQuit';

let crashMessage: string | null = null;
const crashWatchers = new Set<() => void>();

const frameHooks = {
  /** Makes every render below the error boundary fail with this message until `recover`. */
  crash(message: string) {
    crashMessage = message;
    crashWatchers.forEach((w) => w());
  },
  recover() {
    crashMessage = null;
  },
  session: () => {
    const { token, user, hydrated } = useAuthStore.getState();
    return { token, user, hydrated, language: useLanguageStore.getState().language };
  },
  alerts: () => useAlertQueueStore.getState().queue.map(({ type, title, message }) => ({ type, title, message })),
  pushAlert,
  pendingSharedToken: peekPendingSharedToken,
  refreshUser: () => useAuthStore.getState().refreshUser(),
  /** The main window's close request then no longer quits (for tests of the request itself). */
  keepRunningOnClose: removeCloseHandlerForTests,
};

/** Reads the recorder's state (the screens drive it); the benchmark also makes a scripted one. */
const recorderHooks = {
  controller: recordingController,
  store: useRecordingStore,
  /** Holds a session the stand-in issued, without the sign-in screens and the keyring. */
  signIn: (token: string, user: UserRecord) => useAuthStore.setState({ token, user, hydrated: true }),
  /** Holds the end of capture's review write before its WAV (`hold`, `release`, `held()` ids). */
  reviewWriteHold,
  /** Follows import jobs faster than a real build does. */
  setUploadTimings,
  /** The signed-in user's parked saves and whether a sync run is working. */
  pending: () => {
    const { entries, syncing } = usePendingSyncStore.getState();
    return { syncing, entries: entries.map(({ id, kind, attempts, refusedAt, lastError }) => ({ id, kind, attempts, refusedAt, lastError })) };
  },
  /** The benchmark's recorder: frames from a script instead of the microphone. */
  createScriptedRecorder,
  /** A full collection that returns the freed memory, as after a save (memory probes). */
  collectGarbage: () => shell.invoke('plugin:app|collect_garbage'),
};

/** The recordings layer (local files, recordings API, destinations, drive links), until the
 *  screens that save, list and link exist. */
const storageHooks = { localRecordingStorage, recordingsApi, recordingUploads, recordingContent, storagePreference, driveLinks };

declare global {
  interface Window {
    __TEST_STORAGE__?: typeof storageHooks;
    __TEST_SHELL__?: typeof shell;
    __TEST_FRAME__?: typeof frameHooks;
    __TEST_RECORDER__?: typeof recorderHooks;
  }
}

/** The first contentful paint as a wall-clock time on standard output (test builds write the
 *  page's console there), so a benchmark can time a start from the process's launch without
 *  WebDriver in the way. */
function reportFirstPaint(): void {
  if (typeof PerformanceObserver === 'undefined') return;
  const label = shell.currentLabel();
  const observer = new PerformanceObserver((list) => {
    const entry = list.getEntriesByName('first-contentful-paint')[0];
    if (!entry) return;
    observer.disconnect();
    console.info(`[bench] first-contentful-paint ${label} ${(performance.timeOrigin + entry.startTime).toFixed(1)}`);
  });
  observer.observe({ type: 'paint', buffered: true });
}

export function installTestHooks(): void {
  if (!shell.pageConfig().testHooks) return;
  reportFirstPaint();
  window.__TEST_SHELL__ = shell;
  window.__TEST_FRAME__ = frameHooks;
  window.__TEST_RECORDER__ = recorderHooks;
  window.__TEST_STORAGE__ = storageHooks;
}

/** Rendered inside the error boundary in test builds: throws while a crash is asked for. */
export function CrashProbe() {
  const message = useSyncExternalStore(
    (w) => {
      crashWatchers.add(w);
      return () => crashWatchers.delete(w);
    },
    () => crashMessage,
  );
  if (message) throw new Error(message);
  return null;
}

/** Test builds: a plain list of the texts a benchmark hands over, the reference that the history
 *  list's first render is measured against in the same window. */
export function BenchPlainList() {
  const rows = (window as { __BENCH_ROWS__?: string[] }).__BENCH_ROWS__ ?? [];
  return (
    <ul data-testid="bench-plain-list">
      {rows.map((text, i) => (
        <li key={i} data-testid="bench-row">
          {text}
        </li>
      ))}
    </ul>
  );
}
