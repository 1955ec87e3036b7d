// The queue of saves kept on this device until the server has them: the settings key
// "pendingRecordingSync" (every user's entries, newest first, read and written whole), and the
// store through which screens see the signed-in user's entries. Every operation is one
// read-change-write, and they run one after the other, so that an entry parked by a background
// save while a sync run removes or marks another one is never lost.
import { create } from 'zustand';

import type { SaveDestination } from '../lib/storageRules';
import { deleteLocalFiles } from './localRecordingStorage';
import type { CloudProvider } from './recordingUploads';
import type { RecordingRow } from './recordingTypes';
import { sessionUser } from './session';
import { settingsStore } from './settingsStore';

export const PENDING_SYNC_KEY = 'pendingRecordingSync';
export const PENDING_SYNC_INTERVAL_MS = 60_000;

export interface ParkedAttachment {
  path: string;
  fileName: string;
  contentType: string;
  timestampSec: number;
}

export type PendingKind = 'register-local' | 'upload-cloud';

export interface PendingSyncEntry {
  id: string;
  userId: string;
  kind: PendingKind;
  title: string;
  tags: string[];
  audioPath: string;
  audioFileName: string;
  transcriptPath: string;
  durationSeconds: number;
  language: string;
  recordingType: string;
  createdAt: string;
  cloudProvider?: CloudProvider;
  attachments: ParkedAttachment[];
  attempts: number;
  lastError: string | null;
  /** One key for every attempt of this save, so the server stores it once. */
  idempotencyKey: string;
  /** What the save dialog chose, if anything. */
  destinationOverride: SaveDestination | null;
  /** Where it goes; null until decided (the entry is then "register-local"). */
  destination: SaveDestination | string | null;
  refusedAt?: string;
  refusalAlerted?: boolean;
}

/** An entry as a save parks it: the counters are set by `addPendingEntry`. */
export type NewPendingEntry = Omit<PendingSyncEntry, 'attempts' | 'lastError' | 'idempotencyKey' | 'destinationOverride' | 'destination'> &
  Pick<PendingSyncEntry, 'idempotencyKey' | 'destinationOverride' | 'destination'>;

interface PendingSyncState {
  /** The signed-in user's entries, newest first; none while signed out. */
  entries: PendingSyncEntry[];
  /** A sync run is working. */
  syncing: boolean;
}

export const usePendingSyncStore = create<PendingSyncState>(() => ({ entries: [], syncing: false }));

const userKey = (id: unknown) => (id === null || id === undefined ? null : String(id));

export async function readPendingEntries(): Promise<PendingSyncEntry[]> {
  const stored = await settingsStore.get<unknown>(PENDING_SYNC_KEY);
  return Array.isArray(stored) ? (stored as PendingSyncEntry[]) : [];
}

/** Sets the store to the signed-in user's entries of `list` (or of the stored array). */
export async function refreshPendingStore(list?: PendingSyncEntry[]): Promise<void> {
  const all = list ?? (await readPendingEntries());
  const me = userKey(sessionUser()?.id);
  usePendingSyncStore.setState({ entries: me === null ? [] : all.filter((e) => userKey(e.userId) === me) });
}

async function writePendingEntries(list: PendingSyncEntry[]): Promise<void> {
  await settingsStore.set(PENDING_SYNC_KEY, list);
  await refreshPendingStore(list);
}

// The operation in progress: each one starts only when the one before has finished.
let tail: Promise<unknown> = Promise.resolve();

function serialised<T>(work: () => Promise<T>): Promise<T> {
  const run = tail.catch(() => {}).then(work);
  tail = run;
  return run;
}

/** One read-change-write of the queue; `change` answers the new list, or null to write nothing. */
function changeQueue(change: (list: PendingSyncEntry[]) => PendingSyncEntry[] | null): Promise<void> {
  return serialised(async () => {
    const next = change(await readPendingEntries());
    if (next) await writePendingEntries(next);
  });
}

export function addPendingEntry(entry: NewPendingEntry): Promise<void> {
  const { idempotencyKey, destinationOverride, destination, ...rest } = entry;
  const stored = { ...rest, attempts: 0, lastError: null, idempotencyKey, destinationOverride, destination } as PendingSyncEntry;
  return changeQueue((list) => [stored, ...list.filter((e) => e.id !== entry.id)]);
}

export function removePendingEntry(id: string): Promise<void> {
  return changeQueue((list) => (list.some((e) => e.id === id) ? list.filter((e) => e.id !== id) : null));
}

export function updatePendingEntry(id: string, fields: Partial<PendingSyncEntry>): Promise<void> {
  return changeQueue((list) => (list.some((e) => e.id === id) ? list.map((e) => (e.id === id ? { ...e, ...fields } : e)) : null));
}

/** Adds one to the entry's attempts (a try that met no server). */
export function countPendingAttempt(id: string): Promise<void> {
  return changeQueue((list) =>
    list.some((e) => e.id === id) ? list.map((e) => (e.id === id ? { ...e, attempts: (e.attempts ?? 0) + 1 } : e)) : null,
  );
}

export function markPendingRefused(id: string, message: string, options: { alerted: boolean; countAttempt: boolean }): Promise<void> {
  const refusedAt = new Date().toISOString();
  return changeQueue((list) =>
    list.some((e) => e.id === id)
      ? list.map((e) =>
          e.id === id
            ? {
                ...e,
                attempts: (e.attempts ?? 0) + (options.countAttempt ? 1 : 0),
                lastError: message,
                refusedAt,
                refusalAlerted: e.refusalAlerted === true || options.alerted,
              }
            : e,
        )
      : null,
  );
}

export function findPendingEntry(id: string): PendingSyncEntry | undefined {
  return usePendingSyncStore.getState().entries.find((e) => e.id === id);
}

/** The user deleted a parked save: out of the queue, then its files (folders stay). */
export async function deletePendingEntry(id: string): Promise<void> {
  const found = findPendingEntry(id);
  await removePendingEntry(id);
  if (!found) return;
  await deleteLocalFiles({ audioPath: found.audioPath, transcriptPath: found.transcriptPath });
  for (const a of found.attachments ?? []) await deleteLocalFiles({ audioPath: a.path });
}

/** A parked save as the lists show it. */
export function pendingEntryToRecording(entry: PendingSyncEntry): RecordingRow {
  return {
    id: entry.id,
    file_name: entry.title,
    file_tags: entry.tags,
    created_at: entry.createdAt,
    duration: entry.durationSeconds,
    file_location: 'local',
    file_url: entry.audioPath,
    transcript_location: entry.transcriptPath,
    recording_type: entry.recordingType,
    pending_sync: true,
  };
}

/** Resolves when every queue operation begun so far has finished (the exit path waits for it). */
export function pendingQueueSettled(): Promise<void> {
  return tail.then(
    () => {},
    () => {},
  );
}
