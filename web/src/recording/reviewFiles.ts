// A recording in review is already on this device: at the end of capture its WAV and the
// transcript so far go into its recording folder, then a marker "review-marker.json" (whose
// user, when it started, how long, which language). A save takes the marker away once its queue
// entry is written; a discard removes the marker, then the files. A marker left behind (a kill,
// a crash) is found at start-up and at sign-in and parked as an automatic save.
//
// The file plugin lists no folders, so each user's folder keeps an index of the recordings that
// were in review, "reviews-in-progress.json", written before any of the recording's files.
import { isWithinRoot } from '../lib/recordingPaths';
import { newLocalTranscript, serializeLocalTranscript } from '../lib/localTranscript';
import { releaseBuffer } from '../lib/releaseBuffer';
import { readLocalAudio, recordingFolder, recordingsRoot, saveRecordingFiles, userRecordingsFolder } from '../server/localRecordingStorage';
import { addPendingEntry, readPendingEntries } from '../server/pendingSyncQueue';
import { fs, path as shellPath } from '../shell';
import type { TranscriptSegment } from './recordingStore';

export const REVIEW_MARKER_FILE = 'review-marker.json';
export const REVIEW_INDEX_FILE = 'reviews-in-progress.json';
const AUDIO_FILE_NAME = 'recording.wav';
const TRANSCRIPT_FILE_NAME = 'transcript.json';

export interface ReviewMarker {
  userId: string;
  /** ISO time of the start of the recording. */
  startedAt: string;
  durationSeconds: number;
  language: string;
}

interface ReviewPaths {
  root: string;
  folder: string;
  marker: string;
  audio: string;
  transcript: string;
}

async function pathsOf(userId: string, recordingId: string): Promise<ReviewPaths> {
  const root = await recordingsRoot();
  const folder = await recordingFolder(userId, recordingId);
  if (!isWithinRoot(folder, root)) throw new Error(`Refused to use ${folder}: it is not inside the recordings folder.`);
  return {
    root,
    folder,
    marker: await shellPath.join(folder, REVIEW_MARKER_FILE),
    audio: await shellPath.join(folder, AUDIO_FILE_NAME),
    transcript: await shellPath.join(folder, TRANSCRIPT_FILE_NAME),
  };
}

// ---- the index of recordings in review, one per user ----

const indexChanges = new Map<string, Promise<unknown>>();

async function indexPath(userId: string): Promise<{ root: string; file: string; folder: string }> {
  const folder = await userRecordingsFolder(userId);
  return { root: await recordingsRoot(), folder, file: await shellPath.join(folder, REVIEW_INDEX_FILE) };
}

async function readIndex(userId: string): Promise<string[]> {
  const { root, file } = await indexPath(userId);
  if (!(await fs.exists(file, { root }))) return [];
  try {
    const value: unknown = JSON.parse(await fs.readTextFile(file, { root }));
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch (err) {
    console.warn('[recording] the index of recordings in review could not be read:', err);
    return [];
  }
}

/** One read-change-write of a user's index at a time. */
function changeIndex(userId: string, change: (ids: string[]) => string[]): Promise<void> {
  const previous = indexChanges.get(userId) ?? Promise.resolve();
  const run = previous
    .catch(() => {})
    .then(async () => {
      const { root, folder, file } = await indexPath(userId);
      const before = await readIndex(userId);
      const after = change(before);
      if (after.length === before.length && after.every((id, i) => id === before[i])) return;
      await fs.mkdir(folder, { recursive: true, root });
      await fs.writeTextFile(file, JSON.stringify(after), { root });
    });
  indexChanges.set(userId, run);
  return run;
}

// ---- the review's files ----

export interface KeptReview extends ReviewMarker {
  recordingId: string;
}

/** Writes the review's audio (the WAV file's pieces, written one after the other: the page makes
 *  no whole copy of it) and transcript, then its marker; answers the audio's path. */
export async function keepReview(review: KeptReview, wav: readonly Uint8Array[], segments: TranscriptSegment[]): Promise<string> {
  const { recordingId, ...marker } = review;
  await changeIndex(review.userId, (ids) => (ids.includes(recordingId) ? ids : [...ids, recordingId]));
  await saveRecordingFiles({
    userId: review.userId,
    recordingId,
    audioFileName: AUDIO_FILE_NAME,
    audioBytes: wav,
    content: { segments: segments as unknown as Record<string, unknown>[], summary: null, action_items: null },
  });
  const p = await pathsOf(review.userId, recordingId);
  await fs.writeTextFile(p.marker, JSON.stringify(marker), { root: p.root });
  return p.audio;
}

/**
 * An object URL of the review's WAV, read from disk when the user first plays or seeks the
 * preview (the caller revokes it); null when it cannot be read. Until then the review holds no
 * copy of its audio: an hour is 115 MB.
 */
export async function reviewAudioUrl(audioPath: string): Promise<string | null> {
  const bytes = await readLocalAudio(audioPath);
  if (!bytes) return null;
  try {
    return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'audio/wav' }));
  } finally {
    // The Blob copied the bytes as it was made.
    releaseBuffer(bytes);
  }
}

/** Replaces the review's transcript (after the on-device pass). */
export async function updateReviewTranscript(userId: string, recordingId: string, segments: TranscriptSegment[]): Promise<void> {
  const p = await pathsOf(userId, recordingId);
  const content = { segments: segments as unknown as Record<string, unknown>[], summary: null, action_items: null };
  await fs.writeTextFile(p.transcript, serializeLocalTranscript(newLocalTranscript(content)), { root: p.root });
}

async function removeIfThere(file: string, root: string): Promise<void> {
  if (await fs.exists(file, { root })) await fs.remove(file, { root });
}

/** The save has its queue entry: the review's marker goes. */
export async function releaseReview(userId: string, recordingId: string): Promise<void> {
  const p = await pathsOf(userId, recordingId);
  await removeIfThere(p.marker, p.root);
  await changeIndex(userId, (ids) => ids.filter((id) => id !== recordingId));
}

/** The user threw the recording away: the marker first, then the files. */
export async function discardReview(userId: string, recordingId: string): Promise<void> {
  const p = await pathsOf(userId, recordingId);
  await removeIfThere(p.marker, p.root);
  await removeIfThere(p.audio, p.root);
  await removeIfThere(p.transcript, p.root);
  await changeIndex(userId, (ids) => ids.filter((id) => id !== recordingId));
}

async function readMarker(p: ReviewPaths): Promise<ReviewMarker | null> {
  if (!(await fs.exists(p.marker, { root: p.root }))) return null;
  const value: unknown = JSON.parse(await fs.readTextFile(p.marker, { root: p.root }));
  return value !== null && typeof value === 'object' ? (value as ReviewMarker) : null;
}

/**
 * Parks every recording of `userId` left in review by an earlier run (a marker and no queue
 * entry) as an automatic save titled by `titleFor`(its start). `skip` names a review of this run.
 * Answers how many were parked.
 */
export async function parkLeftReviews(userId: string, titleFor: (start: Date) => string, skip: string | null = null): Promise<number> {
  let parked = 0;
  for (const recordingId of await readIndex(userId)) {
    if (recordingId === skip) continue;
    try {
      const p = await pathsOf(userId, recordingId);
      const marker = await readMarker(p);
      const queued = (await readPendingEntries()).some((e) => e.id === recordingId);
      if (marker && !queued && (await fs.exists(p.audio, { root: p.root }))) {
        const start = new Date(marker.startedAt);
        await addPendingEntry({
          id: recordingId,
          userId,
          kind: 'register-local',
          title: titleFor(Number.isNaN(start.getTime()) ? new Date() : start),
          tags: [],
          audioPath: p.audio,
          audioFileName: AUDIO_FILE_NAME,
          transcriptPath: p.transcript,
          durationSeconds: Number(marker.durationSeconds) || 0,
          language: typeof marker.language === 'string' && marker.language ? marker.language : 'english',
          recordingType: 'live',
          createdAt: new Date().toISOString(),
          attachments: [],
          idempotencyKey: crypto.randomUUID(),
          destinationOverride: null,
          destination: null,
        });
        parked += 1;
        console.info(`[recording] a recording left in review was parked for saving: ${recordingId}`);
      }
      await releaseReview(userId, recordingId);
    } catch (err) {
      console.error(`[recording] could not park the recording left in review ${recordingId}:`, err);
    }
  }
  return parked;
}
