// Finishing one parked save, the same way at save time and in a sync run: decide its destination
// when that is still open, then register the local recording or upload it to cloud storage with
// the entry's one idempotency key, then its parked photos. On success the entry leaves the queue
// first and only then are a cloud-saved recording's local files deleted, so a kill in between
// leaves a duplicate file at worst, never a lost recording.
import { pageConfig } from '../shell';
import { deleteLocalFiles } from '../server/localRecordingStorage';
import {
  readPendingEntries,
  removePendingEntry,
  updatePendingEntry,
  type PendingSyncEntry,
} from '../server/pendingSyncQueue';
import { autoSummarize } from '../server/recordingContent';
import { getRecording, invalidateRecordings, registerLocalRecording, type RegisterLocalRecordingArgs } from '../server/recordingsApi';
import { uploadAttachment, uploadRecordingToCloud } from '../server/recordingUploads';
import { resolveSaveDestination, uploadProviderFor } from '../server/storagePreference';
import { classifyFailure } from '../server/syncErrors';
import type { TranscriptSegment } from '../server/transcript';
import { checkEntryAudio, readEntryTranscript, readParkedFile, removeParkedFile } from './entryFiles';

/** The network time-out of a save's calls; test builds may shorten it. */
export function saveTimeoutMs(): number | undefined {
  const ms = pageConfig().saveTimeoutMs;
  return typeof ms === 'number' && ms > 0 ? ms : undefined;
}

/** Whether the server knows the recording already (any failure counts as no). */
export async function recordingExistsOnServer(id: string): Promise<boolean> {
  try {
    await getRecording(id);
    return true;
  } catch {
    return false;
  }
}

/** Registers a recording kept on this device. A refusal (a 409 for its id: an earlier attempt
 *  whose answer was lost) counts as registered when the server holds that recording. */
export async function registerLocalOnce(args: RegisterLocalRecordingArgs): Promise<{ id: string }> {
  try {
    return await registerLocalRecording(args);
  } catch (err) {
    if (classifyFailure(err) !== 'rejected' || !(await recordingExistsOnServer(args.id))) throw err;
    return { id: args.id };
  }
}

/** Decides where an entry parked before its destination was known goes; answers the entry as
 *  stored afterwards. A provider this app cannot upload to fails as a refusal. */
async function decided(entry: PendingSyncEntry): Promise<PendingSyncEntry> {
  if (entry.destination !== null && entry.destination !== undefined) return entry;
  const destination = await resolveSaveDestination(entry.destinationOverride ?? null);
  const fields: Partial<PendingSyncEntry> =
    destination === 'local'
      ? { destination }
      : { kind: 'upload-cloud', cloudProvider: uploadProviderFor(destination), destination };
  await updatePendingEntry(entry.id, fields);
  return { ...entry, ...fields };
}

async function uploadParkedAttachments(recordingId: string, entry: PendingSyncEntry): Promise<void> {
  for (const a of entry.attachments ?? []) {
    try {
      const bytes = await readParkedFile(a.path);
      if (!bytes) continue;
      await uploadAttachment({ recordingId, bytes, fileName: a.fileName, contentType: a.contentType, timestampSec: a.timestampSec });
      await removeParkedFile(a.path);
    } catch (err) {
      console.error('[pendingSync] parked attachment upload failed:', a.fileName, err);
    }
  }
}

export interface FinishedEntry {
  /** The server's id of the recording. */
  savedId: string;
  kind: PendingSyncEntry['kind'];
}

/** Finishes a parked save; fails with the attempt's failure (see `classifyFailure`). */
export async function finishEntry(parked: PendingSyncEntry): Promise<FinishedEntry> {
  const entry = await decided(parked);
  const transcript = await readEntryTranscript(entry.transcriptPath);
  const segments = (Array.isArray(transcript?.segments) ? transcript.segments : []) as unknown as TranscriptSegment[];
  const hasSummary = typeof transcript?.summary === 'string' && transcript.summary !== '';
  const timeoutMs = saveTimeoutMs();

  if (entry.kind === 'upload-cloud') {
    const { root } = await checkEntryAudio(entry.audioPath);
    const answer = await uploadRecordingToCloud({
      recordingId: entry.id,
      audioPath: entry.audioPath,
      audioRoot: root,
      fileName: entry.audioFileName,
      title: entry.title,
      tags: entry.tags,
      durationSeconds: entry.durationSeconds,
      segments,
      summary: transcript?.summary ?? null,
      actionItems: transcript?.action_items ?? null,
      recordingType: entry.recordingType,
      language: entry.language,
      cloudProvider: entry.cloudProvider,
      suppressStorageFullAlert: entry.refusalAlerted === true,
      idempotencyKey: entry.idempotencyKey,
      timeoutMs,
    });
    const savedId = answer.id;
    await removePendingEntry(entry.id);
    if (!hasSummary) void autoSummarize({ recordingId: savedId, segments, language: entry.language });
    await uploadParkedAttachments(savedId, entry);
    await deleteLocalFiles({ audioPath: entry.audioPath, transcriptPath: entry.transcriptPath });
    invalidateRecordings();
    return { savedId, kind: entry.kind };
  }

  const savedId = (
    await registerLocalOnce({
      id: entry.id,
      fileName: entry.title,
      fileTags: entry.tags,
      audioPath: entry.audioPath,
      transcriptPath: entry.transcriptPath,
      durationSeconds: entry.durationSeconds,
      language: entry.language,
      recordingType: entry.recordingType,
      idempotencyKey: entry.idempotencyKey,
      timeoutMs,
    })
  ).id;
  await removePendingEntry(entry.id);
  if (!hasSummary) {
    void autoSummarize({ recordingId: savedId, segments, language: entry.language, localTranscriptPath: entry.transcriptPath });
  }
  await uploadParkedAttachments(savedId, entry);
  invalidateRecordings();
  return { savedId, kind: entry.kind };
}

/** The entry as stored now, or undefined when it left the queue. */
export async function storedEntry(id: string): Promise<PendingSyncEntry | undefined> {
  return (await readPendingEntries()).find((e) => e.id === id);
}
