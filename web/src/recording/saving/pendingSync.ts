// The sync loop of the main window: it walks the signed-in user's parked saves from the oldest
// to the newest and finishes each one, then sends the photos of finished saves still waiting. A
// server that cannot be reached ends the walk (newer entries wait); a refusal is kept and told
// once and the walk goes on; a recording whose folder is not reachable now waits untold; a 401
// ends the walk with nothing marked; a change of user ends it too. One run at a time: a call
// during a run joins it.
import { useAuthStore } from '../../server/authStore';
import { sessionSnapshot, sessionToken, sessionUser } from '../../server/authStore';
import { pageConfig } from '../../shell';
import {
  countPendingAttempt,
  markPendingRefused,
  PENDING_SYNC_INTERVAL_MS,
  readPendingEntries,
  refreshPendingStore,
  removePendingEntry,
  usePendingSyncStore,
  type PendingSyncEntry,
} from '../../server/pendingSyncQueue';
import { invalidateRecordings } from '../../server/recordingsApi';
import { classifyFailure, saveRefusalMessage } from '../../server/syncErrors';
import { useRecordingStore } from '../state/recordingStore';
import { savesInFlight, showSavedOnDeviceAlert } from './savePipeline';
import { finishEntry, sendWaitingPhotos } from './syncEntry';

export interface SyncOptions {
  /** Also try entries the server refused before (coming online, sign-in, start). */
  retryRefused?: boolean;
}

type Notify = (title: string, body: string) => void;

let notifier: Notify = () => {};

/** How a run's result reaches the desktop (the recorder's notifications). */
export function setSyncNotifier(notify: Notify): void {
  notifier = notify;
}

const currentUserId = () => {
  const id = sessionUser()?.id;
  return id === null || id === undefined ? null : String(id);
};

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

let running: Promise<void> | null = null;

/** Runs the sync once; a call while a run is in progress joins that run. */
export function syncPendingRecordings(options: SyncOptions = {}): Promise<void> {
  if (!running) {
    running = walk(options).finally(() => {
      running = null;
    });
  }
  return running;
}

async function walk({ retryRefused = false }: SyncOptions): Promise<void> {
  const user = currentUserId();
  if (!sessionToken() || user === null) return;
  let all: PendingSyncEntry[];
  try {
    all = await readPendingEntries();
  } catch (err) {
    console.warn('[pendingSync] could not read the queue:', err);
    return;
  }
  await refreshPendingStore(all).catch(() => {});
  // Photos of saves finished before this run come first: one that fails in this run waits for
  // the next.
  await sendPhotosOf(user);
  const mine = all.filter((e) => String(e.userId) === user);
  if (mine.length === 0) return;

  usePendingSyncStore.setState({ syncing: true });
  let synced = 0;
  try {
    for (const listed of [...mine].reverse()) {
      if (currentUserId() !== user || !sessionToken()) break;
      if (savesInFlight.has(listed.id)) continue;
      // The stored copy: the entry may have been deleted or marked since the walk began.
      const entry = (await readPendingEntries()).find((e) => e.id === listed.id);
      if (!entry) continue;
      if (entry.refusedAt && !retryRefused) continue;
      try {
        if (await finishEntry(entry)) synced += 1;
      } catch (err) {
        if (!(await afterFailure(entry, err))) break;
      }
    }
  } catch (err) {
    // The queue itself could not be written: like a server out of reach, the run ends.
    console.warn('[pendingSync] the run ended early:', err);
  } finally {
    usePendingSyncStore.setState({ syncing: false });
  }

  if (synced > 0) {
    invalidateRecordings();
    try {
      notifier(synced === 1 ? 'Recording synced' : `${synced} recordings synced`, 'Saved while offline — now available on your account.');
    } catch (err) {
      console.error('[pendingSync] notification failed:', err);
    }
  }
}

/** Sends the photos of finished saves that wait for `user`, while that user is signed in. */
async function sendPhotosOf(user: string): Promise<void> {
  const session = sessionSnapshot();
  if (session?.userId === user) await sendWaitingPhotos(session);
}

/** Deals with one entry's failure; answers whether the walk goes on. */
async function afterFailure(entry: PendingSyncEntry, err: unknown): Promise<boolean> {
  switch (classifyFailure(err)) {
    case 'unauthorized':
      console.warn(`[pendingSync] ${entry.id} waits for the user to sign in again:`, err);
      return false;
    case 'retry':
      console.warn(`[pendingSync] ${entry.id} still unreachable:`, err);
      await countPendingAttempt(entry.id);
      return false;
    case 'waiting':
      console.warn(`[pendingSync] ${entry.id} waits for its folder:`, err);
      return true;
    case 'refused':
      console.warn(`[pendingSync] cloud upload refused for ${entry.id}; keeping it pending for ${entry.cloudProvider ?? entry.destination ?? 'this device'}:`, err);
      await markPendingRefused(entry.id, saveRefusalMessage(err), { alerted: true, countAttempt: true });
      if (entry.refusalAlerted !== true) showSavedOnDeviceAlert(err);
      return true;
    default:
      console.error(`[pendingSync] backend rejected ${entry.id}:`, err);
      await removePendingEntry(entry.id);
      useRecordingStore.getState().setSaveFailure({ recordingName: entry.title, message: errorText(err) });
      return true;
  }
}

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

function trigger(options: SyncOptions): void {
  if (!online()) return;
  void syncPendingRecordings(options);
}

/** The interval of the timer's runs; test builds may shorten it. */
export function pendingSyncIntervalMs(): number {
  const ms = pageConfig().syncIntervalMs;
  return typeof ms === 'number' && ms > 0 ? ms : PENDING_SYNC_INTERVAL_MS;
}

type BeforeRun = (userId: string) => Promise<void>;

let installed = false;
let stopTriggers: (() => void) | null = null;

/**
 * Installs the triggers once (main window): coming online, the timer while entries wait, and
 * every change of the signed-in user (start-up, sign-in, another account), which first runs
 * `beforeRun` (parking recordings left in review) and then a run that retries refusals.
 */
export function startPendingSync(beforeRun: BeforeRun = async () => {}): void {
  if (installed) return;
  installed = true;
  const onOnline = () => trigger({ retryRefused: true });
  const win = typeof window === 'undefined' ? null : window;
  win?.addEventListener('online', onOnline);
  const timer = setInterval(() => {
    if (usePendingSyncStore.getState().entries.length > 0) trigger({});
  }, pendingSyncIntervalMs());

  let lastUser: string | null | undefined = undefined;
  const onSession = () => {
    const user = currentUserId();
    if (user === lastUser) return;
    lastUser = user;
    void (async () => {
      await refreshPendingStore().catch((err) => console.warn('[pendingSync] could not read the queue:', err));
      if (user === null || !sessionToken()) return;
      await beforeRun(user).catch((err) => console.error('[pendingSync] could not park recordings left in review:', err));
      trigger({ retryRefused: true });
    })();
  };
  const unsubscribe = useAuthStore.subscribe(onSession);
  void refreshPendingStore().catch((err) => console.warn('[pendingSync] could not read the queue:', err));
  stopTriggers = () => {
    win?.removeEventListener('online', onOnline);
    clearInterval(timer);
    unsubscribe();
  };
}

/** For tests: removes the triggers so that the next install starts afresh. */
export function stopPendingSyncForTests(): void {
  stopTriggers?.();
  stopTriggers = null;
  installed = false;
}
