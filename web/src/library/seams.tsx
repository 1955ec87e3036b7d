// What Home and the history list need of the pieces built beside them: the saves waiting to sync
// and the import button (from the recording feature), and, until it arrives, shrinking to the
// floater. Each is one small seam with the interface the real piece offers, so that switching to
// it touches only this file.

import { usePendingSyncStore, type PendingSyncEntry } from '../recording';
import { AppWindow, getCurrentWindow } from '../shell';

export { deletePendingEntry, pendingEntryToRecording, UploadRecordingButton } from '../recording';

/** The signed-in user's saves waiting on this device, kept fresh by the sync loop. */
export function usePendingEntries(): { entries: PendingSyncEntry[]; syncing: boolean } {
  const entries = usePendingSyncStore((st) => st.entries);
  const syncing = usePendingSyncStore((st) => st.syncing);
  return { entries, syncing };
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
