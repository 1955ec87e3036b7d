// The detail screen's data: the row (from the server, else from a save still waiting to sync), whether
// a local recording's files are on this device, and the content.
import { useQuery } from '@tanstack/react-query';

import { localFileExists } from '../../server/localRecordingStorage';
import { findPendingEntry, pendingEntryToRecording } from '../../server/pendingSyncQueue';
import { getRecordingContent } from '../../server/recordingContent';
import { getRecording } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';

/** An id usable as a path segment: "." and ".." would change the path. */
export function usableId(id: string | undefined): string {
  return id && id !== '.' && id !== '..' ? id : '';
}

async function loadRow(id: string): Promise<RecordingRow> {
  try {
    return await getRecording(id);
  } catch (err) {
    const pending = findPendingEntry(id);
    if (pending) return pendingEntryToRecording(pending);
    throw err;
  }
}

export function useDetailData(id: string) {
  const rowQuery = useQuery({ queryKey: ['recording', id], queryFn: () => loadRow(id), enabled: id !== '' });
  const row = rowQuery.data;
  const isLocal = row?.file_location === 'local';
  const availability = useQuery({
    queryKey: ['recording-local-available', id, row?.file_location, row?.transcript_location],
    queryFn: () => localFileExists(row?.transcript_location),
    enabled: id !== '' && isLocal,
  });
  const content = useQuery({
    queryKey: ['recording-content', id, row?.file_location],
    queryFn: () => getRecordingContent(row as RecordingRow),
    enabled: id !== '' && !!row,
    retry: false,
  });
  return {
    rowQuery,
    row,
    content,
    notAvailableHere: isLocal && availability.data === false,
    localFilesPresent: availability.data === true,
  };
}
