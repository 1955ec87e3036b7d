// Deleting a row of the history list after its confirmation: a save waiting to sync is dropped
// from the queue, a saved recording is deleted on the server; a failure is kept to be shown.
import { useState } from 'react';

import { deletePendingEntry } from '../../recording';
import { errorMessage } from '../../server/errors';
import { deleteRecording, invalidateRecordings } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';

export function useDeleteRecording() {
  const [deleteTarget, setDeleteTarget] = useState<RecordingRow | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  async function confirmDelete(row: RecordingRow) {
    setDeleteTarget(null);
    try {
      if (row.pending_sync) {
        await deletePendingEntry(String(row.id));
      } else {
        await deleteRecording(row.id as string | number);
        invalidateRecordings();
      }
    } catch (err) {
      setDeleteError(errorMessage(err, 'Could not delete the recording.'));
    }
  }

  return { deleteTarget, setDeleteTarget, deleteError, confirmDelete };
}
