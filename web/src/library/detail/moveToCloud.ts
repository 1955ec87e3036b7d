// Moving a recording kept on this device to cloud storage: where it may go, and the move itself.
// The English texts and the refined flag are not part of the upload: they follow with a transcript
// update for the new id, and the local files go only once both have been accepted.
import { policyForcesProvider, policyStorageLabel, usesPlatformStorage, type RecordingPolicy } from '../../lib/storageRules';
import { parentFolder } from '../../lib/recordingPaths';
import { readLocalAudio, readLocalTranscript, deleteLocalFiles, removeEmptiedRecordingFolder } from '../../server/localRecordingStorage';
import { updateTranscriptContent } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { uploadRecordingToCloud, type CloudProvider } from '../../server/recordingUploads';
import { normalizeSegments } from '../../server/transcript';
import { rowTags } from '../common/rules';

export interface MoveTarget {
  id: CloudProvider;
  name: string;
  connected: boolean;
}

export function cloudMoveTargets(policy: RecordingPolicy | null, oneDrive: boolean, google: boolean): MoveTarget[] {
  if (usesPlatformStorage(policy)) return [{ id: 's3', name: policyStorageLabel(policy), connected: true }];
  const forced = policyForcesProvider(policy) ? policy?.mobile_provider : null;
  return [
    { id: 'onedrive' as const, name: forced === 'onedrive' ? 'OneDrive (Organization)' : 'OneDrive', connected: oneDrive },
    { id: 'google' as const, name: forced === 'drive' ? 'Google Drive (Organization)' : 'Google Drive', connected: google },
  ].filter((t) => t.connected);
}

export function noStorageMessage(policy: RecordingPolicy | null): string {
  return policyForcesProvider(policy)
    ? 'Your organization has not configured storage yet. Please ask your administrator to connect it from the enterprise dashboard.'
    : 'Connect a cloud storage provider in Settings to move recordings.';
}

export async function moveRecordingToCloud(row: RecordingRow, target: CloudProvider): Promise<void> {
  const [audio, transcript] = await Promise.all([readLocalAudio(row.file_url), readLocalTranscript(row.transcript_location ?? '')]);
  if (!audio) throw new Error("This recording's audio file could not be found on this device.");
  const saved = await uploadRecordingToCloud({
    recordingId: String(row.id ?? ''),
    bytes: audio,
    fileName: row.file_name ?? '',
    title: row.file_name ?? '',
    tags: rowTags(row),
    durationSeconds: row.duration ?? 0,
    segments: transcript ? normalizeSegments(transcript.segments) : [],
    summary: transcript?.summary ?? null,
    actionItems: transcript?.action_items ?? null,
    language: row.language,
    recordingType: row.recording_type || 'live',
    cloudProvider: target,
  });
  const extra = {
    summaryEn: transcript?.summary_en ?? undefined,
    actionItemsEn: transcript?.action_items_en ?? undefined,
    originalLanguage: transcript?.original_language ?? undefined,
    isRefined: transcript?.is_refined === true ? true : undefined,
  };
  const location = typeof saved.transcript_location === 'string' ? saved.transcript_location : '';
  if (Object.values(extra).some((v) => v !== undefined)) {
    // When this fails the transcript file stays, so nothing of it is lost.
    await updateTranscriptContent({ recordingId: saved.id, transcriptLocation: location, ...extra });
  }
  await deleteLocalFiles({ audioPath: row.file_url, transcriptPath: row.transcript_location });
  const folder = parentFolder(row.file_url);
  if (folder) await removeEmptiedRecordingFolder(folder);
}
