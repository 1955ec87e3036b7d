// What Home and the history list need of the recording feature: the saves waiting to sync, the
// import button and shrinking to the floater, gathered in one file.

import { usePendingSyncStore, type PendingSyncEntry } from '../recording';

export { deletePendingEntry, minimizeMainToFloater, pendingEntryToRecording, UploadRecordingButton } from '../recording';

/** The signed-in user's saves waiting on this device, kept fresh by the sync loop. */
export function usePendingEntries(): { entries: PendingSyncEntry[]; syncing: boolean } {
  const entries = usePendingSyncStore((st) => st.entries);
  const syncing = usePendingSyncStore((st) => st.syncing);
  return { entries, syncing };
}
