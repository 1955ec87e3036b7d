// The queue of saves kept on this device until the server has them: the settings key
// "pendingRecordingSync" (every user's entries, newest first, read and written whole), and the
// store through which screens see the signed-in user's entries. Every operation is one
// read-change-write, and they run one after the other, so that an entry parked by a background
// save while a sync run removes or marks another one is never lost.
import { create } from 'zustand';

import { DEFAULT_LANGUAGE } from '../lib/languages';
import { oneAtATime } from '../lib/oneAtATime';
import { AUDIO_FILE_NAME } from '../lib/recordingPaths';
import type { SaveDestination } from '../lib/storageRules';
import { deleteLocalFiles, type RecordingPaths } from './localRecordingStorage';
import { isApiFailure } from './errors';
import { deleteRecording, getRecording, invalidateRecordings } from './recordingsApi';
import type { CloudProvider } from './recordingUploads';
import type { RecordingRow } from './recordingTypes';
import { sessionUser } from './authStore';
import { settingsStore } from './settingsStore';

export const PENDING_SYNC_KEY = 'pendingRecordingSync';
/** Photos of recordings the server has now, still to be sent (their entries have left the queue). */
export const PENDING_PHOTOS_KEY = 'pendingAttachmentSync';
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
  /** A finish sent it and no answer it could trust came back (a time-out, a server error): the
   *  server may hold it, so a delete asks. Absent until then. */
  mayBeOnServer?: boolean;
}

/** An entry as a save parks it: the counters are set by `addPendingEntry`. */
export type NewPendingEntry = Omit<PendingSyncEntry, 'attempts' | 'lastError' | 'idempotencyKey' | 'destinationOverride' | 'destination'> &
  Pick<PendingSyncEntry, 'idempotencyKey' | 'destinationOverride' | 'destination'>;

/** What a save of a recording made here knows when it parks it. */
export interface ParkedRecording {
  paths: RecordingPaths;
  title: string;
  tags: readonly string[];
  /** Seconds; read back from disk after a kill it may be anything, and counts as 0 unless a number. */
  durationSeconds: number;
  /** The transcription language's name; the default language when there is none. */
  language: string;
  attachments: ParkedAttachment[];
  destinationOverride: SaveDestination | null;
}

/** The queue entry of a recording made here, its destination still open; the same for a save
 *  from the review and for one left in review by an earlier run. */
export function parkedRecordingEntry(save: ParkedRecording): NewPendingEntry {
  return {
    id: save.paths.recordingId,
    userId: save.paths.userId,
    kind: 'register-local',
    title: save.title,
    tags: [...save.tags],
    audioPath: save.paths.audio,
    audioFileName: AUDIO_FILE_NAME,
    transcriptPath: save.paths.transcript,
    durationSeconds: Number(save.durationSeconds) || 0,
    language: typeof save.language === 'string' && save.language ? save.language : DEFAULT_LANGUAGE,
    recordingType: 'live',
    createdAt: new Date().toISOString(),
    attachments: save.attachments,
    idempotencyKey: crypto.randomUUID(),
    destinationOverride: save.destinationOverride,
    destination: null,
  };
}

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

// ---- one entry at a time ----

// The finish or delete of each entry in progress: a delete waits for a finish that has begun,
// and a finish begun after a delete finds the entry gone.
const entryLock = oneAtATime();

/** Runs `work` once no other finish or delete of entry `id` is in progress. */
export function withEntryLock<T>(id: string, work: () => Promise<T>): Promise<T> {
  return entryLock(id, work);
}

/** Runs `work` once no other sending or dropping of recording `recordingId`'s photos is in progress. */
export function withPhotosLock<T>(recordingId: string, work: () => Promise<T>): Promise<T> {
  return withEntryLock(`photos:${recordingId}`, work);
}

// Entries finished in this run of the app, by entry id: the server's id of the recording.
const finishedSaves = new Map<string, string>();

/** A finish took the entry out of the queue: the server holds it under `savedId`. */
export function noteFinished(id: string, savedId: string): void {
  finishedSaves.set(id, savedId);
}

// Entries the user deleted in this run of the app: what a finish started for them (the automatic
// summary) is dropped.
const deletedEntries = new Set<string>();

/** Runs `work` (what a finish of entry `id` still stores) unless the user deleted the entry; a
 *  delete waits for it. Answers whether it ran. */
export function whileEntryKept(id: string, work: () => Promise<unknown>): Promise<boolean> {
  return withEntryLock(id, async () => {
    if (deletedEntries.has(id)) return false;
    await work();
    return true;
  });
}

/** Whether the server holds recording `id`: asked when a finish may have reached it unanswered.
 *  Fails when the server cannot say (the entry is then kept, so the user may try again). */
async function serverHolds(id: string): Promise<boolean> {
  try {
    await getRecording(id);
    return true;
  } catch (err) {
    if (isApiFailure(err) && err.response?.status === 404) return false;
    throw new Error('Could not ask the server whether it already has this recording, so it was not deleted. Try again when you are online.', {
      cause: err,
    });
  }
}

/**
 * The user deleted a parked save. A finish in progress is waited for: when it got the recording
 * to the server, or may have (its answer was lost), the server's copy is deleted too (the user
 * never keeps a recording on the server that they deleted here). Then the entry leaves the queue
 * and its files on this device go (folders stay).
 */
export async function deletePendingEntry(id: string): Promise<void> {
  const found = findPendingEntry(id);
  await withEntryLock(id, async () => {
    deletedEntries.add(id);
    try {
      const stored = (await readPendingEntries()).find((e) => e.id === id);
      const savedId = finishedSaves.get(id) ?? (stored?.mayBeOnServer === true && (await serverHolds(id)) ? id : undefined);
      if (savedId !== undefined) {
        await deleteRecording(savedId);
        finishedSaves.delete(id);
        await dropParkedPhotos(savedId);
        invalidateRecordings();
      }
      await removePendingEntry(id);
    } catch (err) {
      deletedEntries.delete(id);
      throw err;
    }
  });
  if (!found) return;
  const owner = { owner: found.userId };
  await deleteLocalFiles({ audioPath: found.audioPath, transcriptPath: found.transcriptPath }, owner);
  for (const a of found.attachments ?? []) await deleteLocalFiles({ audioPath: a.path }, owner);
}

// ---- photos still to be sent ----

/** The photos of one recording that reached the server, waiting to be sent to it. */
export interface ParkedPhotos {
  /** The server's id of the recording. */
  recordingId: string;
  userId: string;
  /** The recording's folder on this device, and whether it goes once empty (a cloud save). */
  folder: string;
  removeFolderWhenEmpty: boolean;
  attachments: ParkedAttachment[];
}

export async function readParkedPhotos(): Promise<ParkedPhotos[]> {
  const stored = await settingsStore.get<unknown>(PENDING_PHOTOS_KEY);
  return Array.isArray(stored) ? (stored as ParkedPhotos[]) : [];
}

function changePhotos(change: (list: ParkedPhotos[]) => ParkedPhotos[] | null): Promise<void> {
  return serialised(async () => {
    const next = change(await readParkedPhotos());
    if (next) await settingsStore.set(PENDING_PHOTOS_KEY, next);
  });
}

/** Keeps a recording's photos to be sent (replacing what was kept for it); none: nothing kept. */
export function keepParkedPhotos(record: ParkedPhotos): Promise<void> {
  return changePhotos((list) => {
    const others = list.filter((r) => r.recordingId !== record.recordingId);
    if (record.attachments.length === 0) return others.length === list.length ? null : others;
    return [...others, record];
  });
}

/** One photo was sent (or is gone): it leaves its record, and an emptied record goes. */
export function forgetParkedPhoto(recordingId: string, path: string): Promise<void> {
  return changePhotos((list) => {
    if (!list.some((r) => r.recordingId === recordingId)) return null;
    return list
      .map((r) => (r.recordingId === recordingId ? { ...r, attachments: r.attachments.filter((a) => a.path !== path) } : r))
      .filter((r) => r.attachments.length > 0);
  });
}

/** The recording was deleted: its photos will never be sent; their files go too. */
function dropParkedPhotos(recordingId: string): Promise<void> {
  return withPhotosLock(recordingId, async () => {
    const record = (await readParkedPhotos()).find((r) => r.recordingId === recordingId);
    if (!record) return;
    await changePhotos((list) => list.filter((r) => r.recordingId !== recordingId));
    for (const a of record.attachments) await deleteLocalFiles({ audioPath: a.path }, { owner: record.userId });
  });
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
