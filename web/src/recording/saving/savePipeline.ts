// The save of a finished recording, written ahead: its audio, transcript, photos and queue entry
// are on this device before any network call, so a kill, a hung or failing server, a sign-out or
// a quit at any moment leaves a parked save that the sync finishes. Only then is the destination
// decided and the recording registered or uploaded; a success takes the entry out again. A
// discard while the save writes ahead stops it before its entry, and what it wrote goes.
import { AUDIO_FILE_NAME } from '../../lib/recordingPaths';
import { releaseBuffer } from '../../lib/releaseBuffer';
import { sessionUser } from '../../server/authStore';
import { deleteLocalFiles, saveAttachmentFile, saveRecordingFiles, type RecordingPaths } from '../../server/localRecordingStorage';
import {
  addPendingEntry,
  markPendingRefused,
  parkedRecordingEntry,
  removePendingEntry,
  type ParkedAttachment,
  type PendingSyncEntry,
} from '../../server/pendingSyncQueue';
import { classifyFailure, isStorageFullRefusal, saveRefusalMessage } from '../../server/syncErrors';
import { pushAlert } from '../../ui/alerts';
import type { SaveDiscard, SaveJob, SaveJobOptions, SaveJobResult } from './saveJob';
import { discardReview, dropReviewMarker, releaseReview, reviewPaths, reviewTranscriptOnDisk } from './reviewFiles';
import { finishEntry } from './syncEntry';

export const SIGNED_OUT_SAVE_TEXT = "You're signed out — sign in again to save this recording.";

/** Recording ids whose save is in flight: a sync run leaves them alone. */
export const savesInFlight = new Set<string>();

/** The "Saved on this device" alert for a refusal (none for storage full: that has its own). */
export function showSavedOnDeviceAlert(error: unknown): void {
  if (isStorageFullRefusal(error)) return;
  pushAlert({ type: 'info', title: 'Saved on this device', message: saveRefusalMessage(error), buttons: [{ label: 'OK', style: 'primary' }] });
}

/** Thrown at the next step of a save that was discarded: it stops there. */
class SaveStopped extends Error {
  constructor() {
    super('The recording was discarded while its save was starting.');
    this.name = 'SaveStopped';
  }
}

/** What one save has written so far, and what may stop it. */
interface WriteAhead {
  discard?: SaveDiscard;
  /** The photos it has parked. */
  photos: string[];
}

function goOn(at: WriteAhead): void {
  if (at.discard?.discarded) throw new SaveStopped();
}

async function parkAttachments(job: SaveJob, paths: RecordingPaths, at: WriteAhead): Promise<ParkedAttachment[]> {
  const parked: ParkedAttachment[] = [];
  for (const a of job.attachments) {
    goOn(at);
    try {
      const args = { userId: paths.userId, recordingId: job.recordingId, attachmentId: a.id, fileName: a.fileName, bytes: a.bytes };
      const path = await saveAttachmentFile(args, { paths });
      at.photos.push(path);
      parked.push({ path, fileName: a.fileName, contentType: a.contentType, timestampSec: a.timestampSec });
    } catch (err) {
      console.error('[recording] could not park a session attachment for later upload:', a.fileName, err);
    }
  }
  return parked;
}

/** Writes the recording and its queue entry; answers the entry as parked. `wav` is null when the
 *  audio is only on disk (the review's file). A discard stops it at its next step, up to the
 *  entry: from there on the recording is the queue's. */
async function writeAhead(job: SaveJob, paths: RecordingPaths, wav: Blob | null, at: WriteAhead): Promise<PendingSyncEntry> {
  const write = (audioBytes: Uint8Array | null) =>
    saveRecordingFiles(
      {
        userId: paths.userId,
        recordingId: job.recordingId,
        audioFileName: AUDIO_FILE_NAME,
        audioBytes,
        content: { segments: job.segments as unknown as Record<string, unknown>[], summary: null, action_items: null },
      },
      // A transcript the review wrote already and the user did not change is not written again.
      { paths, transcriptOnDisk: reviewTranscriptOnDisk(job.recordingId) },
    );
  // The review's WAV is on disk already (the same bytes): it is not written a second time.
  let written = false;
  if (job.audioOnDisk) {
    goOn(at);
    written = await write(null).then(
      () => true,
      (err: unknown) => {
        // With no copy in memory the file on disk is the recording: its failure is the save's.
        if (!wav) throw err;
        return false;
      },
    );
  }
  if (!written && wav) {
    goOn(at);
    const audioBytes = new Uint8Array(await wav.arrayBuffer());
    try {
      await write(audioBytes);
      written = true;
    } finally {
      releaseBuffer(audioBytes);
    }
  }
  if (!written) throw new Error('The recording has no audio to save.');
  const attachments = await parkAttachments(job, paths, at);
  if (at.discard && !at.discard.commit()) throw new SaveStopped();
  const entry = parkedRecordingEntry({
    paths,
    title: job.title,
    tags: job.tags,
    durationSeconds: job.durationSeconds,
    language: job.language,
    attachments,
    destinationOverride: job.destinationOverride,
  });
  await addPendingEntry(entry);
  // The entry holds the recording now: a marker from its review would park it a second time.
  await releaseReview(paths).catch((err) => console.warn('[recording] could not remove the review marker (non-fatal):', err));
  return { ...entry, attempts: 0, lastError: null };
}

/** A save stopped by a discard removes what it and the review wrote: the photos, then the
 *  review's marker (gone already, see `runSaveJob`), files and folder. Never fails. */
async function removeDiscarded(userId: string, recordingId: string, photos: string[], markerGone: Promise<void>): Promise<void> {
  await markerGone;
  for (const photo of photos) await deleteLocalFiles({ audioPath: photo }, { owner: userId });
  await discardReview(userId, recordingId).catch((err) => console.error('[recording] could not remove the discarded recording from this device:', err));
}

/**
 * Saves one job. Answers "saved", "deferred" (parked: the server was not reached, or the session
 * is no longer valid), "deferred-refused" (parked as refused; the user was told) or "discarded"
 * (stopped by a discard before its queue entry; what it wrote is gone). Fails when nothing could
 * be kept, or when the server refused the registration outright (the files stay).
 */
export async function runSaveJob(job: SaveJob, options: SaveJobOptions = {}): Promise<SaveJobResult> {
  if (!job.wav && !job.audioOnDisk) return 'saved';
  const userId = job.userId;
  if (userId === null || userId === undefined || userId === '') throw new Error(SIGNED_OUT_SAVE_TEXT);
  savesInFlight.add(job.recordingId);
  const at: WriteAhead = { discard: options.discard, photos: [] };
  // Discarded, the review's marker goes at once, whatever step the save is at: a kill from
  // then on leaves nothing that the next start would park.
  let markerGone: Promise<void> | null = null;
  const dropMarker = () =>
    (markerGone ??= dropReviewMarker(userId, job.recordingId).catch((err) => console.warn('[recording] could not remove the review marker:', err)));
  at.discard?.whenRequested(() => void dropMarker());
  try {
    let entry: PendingSyncEntry;
    try {
      // The review's own paths when it is in review here: its files are there.
      entry = await writeAhead(job, await reviewPaths(userId, job.recordingId), job.wav, at);
    } catch (err) {
      if (!at.discard?.discarded) throw err;
      await removeDiscarded(userId, job.recordingId, at.photos, dropMarker());
      return 'discarded';
    }
    try {
      await options.onParked?.();
    } catch (err) {
      console.error('[recording] after parking the save (non-fatal):', err);
    }
    // Another account's token must not carry this user's recording: it waits for its owner.
    if (String(sessionUser()?.id ?? '') !== userId) return 'deferred';
    try {
      await finishEntry(entry);
      return 'saved';
    } catch (err) {
      return await afterFailure(entry, job.title, err);
    }
  } finally {
    savesInFlight.delete(job.recordingId);
  }
}

async function afterFailure(entry: PendingSyncEntry, title: string, err: unknown): Promise<SaveJobResult> {
  switch (classifyFailure(err)) {
    case 'retry':
    case 'waiting':
    case 'unauthorized':
      console.warn(`[recording] backend unreachable — "${title}" kept on this device, sync queued`, err);
      return 'deferred';
    case 'refused':
      console.warn(`[recording] cloud upload refused — "${title}" kept on this device as a pending upload:`, err);
      showSavedOnDeviceAlert(err);
      try {
        await markPendingRefused(entry.id, saveRefusalMessage(err), { alerted: true, countAttempt: true });
      } catch (markErr) {
        console.error('[recording] could not mark the refused upload:', markErr);
      }
      return 'deferred-refused';
    default:
      // Refused outright: the files stay on this device, the entry goes.
      await removePendingEntry(entry.id).catch((removeErr) => console.error('[recording] could not drop the refused save:', removeErr));
      throw err;
  }
}
