// What Home and the history list need of the pieces built beside them: the saves waiting to sync,
// shrinking to the floater and the import button. Each is one small seam with the interface the
// real piece offers, so that switching to it touches only this file.
import { useEffect, type ReactNode } from 'react';
import { create } from 'zustand';

import { deleteLocalFiles } from '../server/localRecordingStorage';
import type { RecordingRow } from '../server/recordingTypes';
import { sessionUser } from '../server/session';
import { settingsStore } from '../server/settingsStore';
import { AppWindow, getCurrentWindow } from '../shell';
import { pushAlert } from '../ui/alerts';

/** A save parked on this device, as the pending-sync queue stores it (fields this screen reads). */
export interface PendingSyncEntry {
  id: string;
  userId: string;
  kind: 'register-local' | 'upload-cloud';
  title: string;
  tags: string[];
  audioPath: string;
  transcriptPath: string;
  durationSeconds: number;
  recordingType: string;
  createdAt: string;
  attachments?: Array<{ path: string }>;
}

const PENDING_KEY = 'pendingRecordingSync';

interface PendingSyncState {
  entries: PendingSyncEntry[];
  syncing: boolean;
}

/** The signed-in user's parked saves, newest first, read from the queue's settings key. */
export const usePendingSyncStore = create<PendingSyncState>(() => ({ entries: [], syncing: false }));

async function storedEntries(): Promise<PendingSyncEntry[]> {
  const stored = await settingsStore.get<unknown>(PENDING_KEY);
  return Array.isArray(stored) ? (stored as PendingSyncEntry[]) : [];
}

export async function refreshPendingStore(): Promise<void> {
  const user = sessionUser();
  const mine = user ? (await storedEntries()).filter((e) => String(e?.userId) === String(user.id)) : [];
  usePendingSyncStore.setState({ entries: mine });
}

/** Reads the queue while the screen is shown (the sync loop changes it behind the screen's back). */
export function usePendingEntries(): PendingSyncState {
  useEffect(() => {
    const read = () => refreshPendingStore().catch((err) => console.warn('[pendingSync] could not read the queue:', err));
    read();
    const timer = window.setInterval(read, 3_000);
    return () => window.clearInterval(timer);
  }, []);
  return usePendingSyncStore();
}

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

/** Takes the entry out of the queue, then deletes its files (inside the recordings folder only). */
export async function deletePendingEntry(id: string): Promise<void> {
  const entry = usePendingSyncStore.getState().entries.find((e) => e.id === id);
  await settingsStore.set(PENDING_KEY, (await storedEntries()).filter((e) => e?.id !== id));
  await refreshPendingStore();
  if (!entry) return;
  await deleteLocalFiles({ audioPath: entry.audioPath, transcriptPath: entry.transcriptPath });
  for (const a of entry.attachments ?? []) await deleteLocalFiles({ audioPath: a.path });
}

/** Shows the floater and only then hides the main window; any failure leaves both as they are. */
export async function minimizeMainToFloater(): Promise<void> {
  try {
    const floater = await AppWindow.getByLabel('floater');
    if (!floater) {
      console.error('[floater] minimizeMainToFloater: floater window not found — leaving main window open');
      return;
    }
    await floater.show();
    await floater.setFocus();
    if (!(await floater.isVisible())) {
      console.error('[floater] minimizeMainToFloater: floater did not become visible — leaving main window open');
      return;
    }
    await getCurrentWindow().hide();
  } catch (err) {
    console.error('[floater] minimizeMainToFloater: failed to show floater — leaving main window open:', err);
  }
}

export interface UploadTrigger {
  onClick: () => void;
  busy: boolean;
}

/** The import button: the owner draws the trigger; picking and uploading arrive with the import. */
export function UploadRecordingButton({ renderTrigger, onBeforePick }: { renderTrigger: (t: UploadTrigger) => ReactNode; onBeforePick?: () => boolean }) {
  const onClick = () => {
    if (onBeforePick && !onBeforePick()) return;
    pushAlert({
      type: 'info',
      title: 'Upload a recording',
      message: 'Importing audio files is not available in this build yet.',
      buttons: [{ label: 'OK', style: 'primary' }],
    });
  };
  return <>{renderTrigger({ onClick, busy: false })}</>;
}
