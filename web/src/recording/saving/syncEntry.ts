// Finishing one parked save, the same way at save time and in a sync run: decide its destination
// when that is still open, then register the local recording or upload it to cloud storage with
// the entry's one idempotency key, then its parked photos. Every request of one finish carries
// the token of the session that began it, which must be the entry's owner's: a user who signs in
// meanwhile never has this recording sent with their token, and photos not yet sent by then wait
// on disk for the owner's next sync. On success the photos still to send are kept first, then the
// entry leaves the queue, and only then are a cloud-saved recording's local files deleted, so a
// kill in between leaves a duplicate file at worst, never a lost recording or photo. A finish and
// a delete of one entry never overlap (`withEntryLock`).
import { sessionSnapshot, sessionToken, type SessionSnapshot } from '../../server/authStore';
import { pageConfig } from '../../shell';
import { parentFolder } from '../../lib/recordingPaths';
import {
  deleteLocalFiles,
  recordingPaths,
  removeEmptiedRecordingFolder,
  userRecordingPaths,
  type UserRecordingPaths,
} from '../../server/localRecordingStorage';
import {
  forgetParkedPhoto,
  keepParkedPhotos,
  noteFinished,
  readParkedPhotos,
  readPendingEntries,
  removePendingEntry,
  updatePendingEntry,
  whileEntryKept,
  withEntryLock,
  withPhotosLock,
  type ParkedPhotos,
  type PendingSyncEntry,
} from '../../server/pendingSyncQueue';
import { autoSummarize } from '../../server/recordingContent';
import { getRecording, invalidateRecordings, registerLocalRecording, type RegisterLocalRecordingArgs } from '../../server/recordingsApi';
import { uploadAttachment, uploadRecordingToCloud } from '../../server/recordingUploads';
import { resolveSaveDestination, uploadProviderFor } from '../../server/storagePreference';
import { classifyFailure, mayHaveReachedServer, OwnerNotSignedIn } from '../../server/syncErrors';
import type { TranscriptSegment } from '../../server/transcript';
import { checkEntryAudio, readEntryTranscript, readParkedFile, removeParkedFile } from './entryFiles';
import { releaseReview } from './reviewFiles';

/** The network time-out of a save's calls; test builds may shorten it. */
export function saveTimeoutMs(): number | undefined {
  const ms = pageConfig().saveTimeoutMs;
  return typeof ms === 'number' && ms > 0 ? ms : undefined;
}

/** Whether the server knows the recording already (any failure counts as no). */
export async function recordingExistsOnServer(id: string, token?: string): Promise<boolean> {
  try {
    await getRecording(id, { token });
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
    if (classifyFailure(err) !== 'rejected' || !(await recordingExistsOnServer(args.id, args.token))) throw err;
    return { id: args.id };
  }
}

/** Decides where an entry parked before its destination was known goes, by its owner's policy;
 *  answers the entry as stored afterwards. A provider this app cannot upload to fails as a
 *  refusal. */
async function decided(entry: PendingSyncEntry, token: string): Promise<PendingSyncEntry> {
  if (entry.destination !== null && entry.destination !== undefined) return entry;
  const destination = await resolveSaveDestination(entry.destinationOverride ?? null, { token });
  const fields: Partial<PendingSyncEntry> =
    destination === 'local'
      ? { destination }
      : { kind: 'upload-cloud', cloudProvider: uploadProviderFor(destination), destination };
  await updatePendingEntry(entry.id, fields);
  return { ...entry, ...fields };
}

/**
 * Sends the photos kept for a recording with its owner's token, each file removed once sent.
 * Stops as soon as that session is no longer the signed-in one: what is left stays on disk, kept
 * for the owner's next sync. A photo that fails stays too; the next one is tried. One sender per
 * recording at a time, so that none is sent twice.
 */
function sendParkedPhotos(recordingId: string, session: SessionSnapshot): Promise<void> {
  return withPhotosLock(recordingId, async () => {
    const record = (await readParkedPhotos()).find((r) => r.recordingId === recordingId);
    if (record && String(record.userId) === session.userId) await sendPhotos(record, session);
  });
}

async function sendPhotos(record: ParkedPhotos, session: SessionSnapshot): Promise<void> {
  // The owner's folder, worked out once for every photo (by the id alone when it cannot be:
  // each photo is then refused on its own, as before).
  const owner = await ownerFolders(record.userId);
  for (const a of record.attachments) {
    if (sessionToken() !== session.token) return;
    try {
      const bytes = await readParkedFile(a.path, owner);
      if (bytes) {
        await uploadAttachment({
          recordingId: record.recordingId,
          bytes,
          fileName: a.fileName,
          contentType: a.contentType,
          timestampSec: a.timestampSec,
          token: session.token,
        });
        await removeParkedFile(a.path, owner);
      }
      await forgetParkedPhoto(record.recordingId, a.path);
    } catch (err) {
      console.error('[pendingSync] parked attachment upload failed:', a.fileName, err);
    }
  }
  if (record.removeFolderWhenEmpty) await removeEmptiedRecordingFolder(record.folder, { owner });
}

function ownerFolders(userId: string): Promise<UserRecordingPaths | string> {
  return userRecordingPaths(userId).catch(() => userId);
}

/** Sends the photos kept for the signed-in session's user (a sync run does, after its entries). */
export async function sendWaitingPhotos(session: SessionSnapshot): Promise<void> {
  let records: ParkedPhotos[];
  try {
    records = (await readParkedPhotos()).filter((r) => String(r.userId) === session.userId);
  } catch (err) {
    console.warn('[pendingSync] could not read the photos waiting to be sent:', err);
    return;
  }
  for (const record of records) {
    if (sessionToken() !== session.token) return;
    await sendParkedPhotos(record.recordingId, session);
  }
}

export interface FinishedEntry {
  /** The server's id of the recording. */
  savedId: string;
  kind: PendingSyncEntry['kind'];
}

/**
 * Finishes a parked save; fails with the attempt's failure (see `classifyFailure`). Answers null
 * when the entry is no longer in the queue (the user deleted it meanwhile).
 */
export function finishEntry(parked: PendingSyncEntry): Promise<FinishedEntry | null> {
  return withEntryLock(parked.id, async () => {
    const stored = await storedEntry(parked.id);
    if (!stored) return null;
    // The one sign-in this finish uses, taken once: every request below carries its token.
    const session = sessionSnapshot();
    if (!session || session.userId !== String(stored.userId)) throw new OwnerNotSignedIn();
    return finishAs(stored, session);
  });
}

async function finishAs(parked: PendingSyncEntry, session: SessionSnapshot): Promise<FinishedEntry> {
  const { token } = session;
  // The entry was written before its review was let go; a kill between the release's steps can
  // leave the review's marker behind, beside audio this finish is about to save or take away.
  // The recording's paths, worked out once, serve every step below; the entry's own paths are
  // held to its owner's folder among them.
  const paths = await recordingPaths(session.userId, parked.id).catch((err: unknown) => {
    console.warn('[recording] could not end the review of a parked save (non-fatal):', err);
    return null;
  });
  if (paths) await releaseReview(paths).catch((err) => console.warn('[recording] could not end the review of a parked save (non-fatal):', err));
  const owner = paths ?? session.userId;
  const entry = await decided(parked, token);
  const transcript = await readEntryTranscript(entry.transcriptPath, owner);
  const segments = (Array.isArray(transcript?.segments) ? transcript.segments : []) as unknown as TranscriptSegment[];
  const hasSummary = typeof transcript?.summary === 'string' && transcript.summary !== '';
  const timeoutMs = saveTimeoutMs();
  const cloud = entry.kind === 'upload-cloud';

  let savedId: string;
  if (cloud) {
    const { root } = await checkEntryAudio(entry.audioPath, owner);
    const answer = await sent(entry, uploadRecordingToCloud({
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
      token,
    }));
    savedId = answer.id;
  } else {
    const answer = await sent(entry, registerLocalOnce({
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
      token,
    }));
    savedId = answer.id;
  }

  // The photos are kept apart before the entry goes, so none is lost with it.
  const folder = parentFolder(entry.audioPath) ?? '';
  const photos: ParkedPhotos = { recordingId: savedId, userId: session.userId, folder, removeFolderWhenEmpty: cloud, attachments: entry.attachments ?? [] };
  await keepParkedPhotos(photos);
  await removePendingEntry(entry.id);
  noteFinished(entry.id, savedId);
  if (!hasSummary) {
    void autoSummarize({
      recordingId: savedId,
      segments,
      language: entry.language,
      localTranscriptPath: cloud ? null : entry.transcriptPath,
      session,
      // Deleted meanwhile, the recording gets no summary: a merge would make its transcript anew.
      storeUnlessDeleted: (store) => whileEntryKept(entry.id, store),
    });
  }
  if (cloud) await deleteLocalFiles({ audioPath: entry.audioPath, transcriptPath: entry.transcriptPath }, { owner });
  if (photos.attachments.length > 0) await sendParkedPhotos(savedId, session);
  else if (cloud) await removeEmptiedRecordingFolder(folder, { owner });
  invalidateRecordings();
  return { savedId, kind: entry.kind };
}

/** The answer of the request that hands the recording to the server. A failure that may have
 *  reached the server all the same is noted on the entry (a delete then asks the server). */
async function sent<T>(entry: PendingSyncEntry, request: Promise<T>): Promise<T> {
  try {
    return await request;
  } catch (err) {
    if (mayHaveReachedServer(err) && entry.mayBeOnServer !== true) {
      await updatePendingEntry(entry.id, { mayBeOnServer: true }).catch((noteErr) =>
        console.warn('[pendingSync] could not note that the server may have the recording:', noteErr),
      );
    }
    throw err;
  }
}

/** The entry as stored now, or undefined when it left the queue. */
export async function storedEntry(id: string): Promise<PendingSyncEntry | undefined> {
  return (await readPendingEntries()).find((e) => e.id === id);
}
