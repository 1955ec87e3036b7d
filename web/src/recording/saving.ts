// What screens call to save or throw away the recording in review, and what they read of the
// saves kept on this device until the server has them. The save dialog calls `saveRecording`
// with the name, the tags and the destination the user chose; the call returns at once (the
// review closes as soon as the recording is safely on this device) and the outcome arrives as a
// notification, or as `saveFailure` / the store's `error` when it could not be saved.
import type { SaveDestination } from '../lib/storageRules';
import { deletePendingEntry, pendingEntryToRecording, usePendingSyncStore, type PendingSyncEntry } from '../server/pendingSyncQueue';
import { syncPendingRecordings } from './pendingSync';
import { recordingController } from './recorder';

export { deletePendingEntry, pendingEntryToRecording, syncPendingRecordings, usePendingSyncStore, type PendingSyncEntry };

/** Saves the recording in review in the background (the dialog's "Save Recording"). */
export function saveRecording(name: string, tags: string[], destination: SaveDestination | null): void {
  recordingController.saveInBackground(name, tags, destination);
}

/** Throws the recording in review (or the running one) away, its files on this device too. */
export function discardRecording(): Promise<void> {
  return recordingController.discard();
}
