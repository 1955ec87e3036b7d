// A recording in review is already on this device: at the end of capture its marker
// "review-marker.json" (whose user, when it started, how long, which language), the transcript so
// far and its WAV go into its recording folder, in that order. A save takes the marker away once
// its queue entry is written; a discard removes the marker, then the files. What a kill leaves is
// sorted out at start-up and at sign-in: a marker beside a WAV is parked as an automatic save, a
// marker without one is let go (no audio was written), a WAV without a marker is a discard cut
// short and goes.
//
// The file plugin lists no folders, so each user's folder keeps an index of the recordings that
// were in review, "reviews-in-progress.json", written before any of the recording's files and
// emptied of a recording before its marker goes.
import { oneAtATime } from '../../lib/oneAtATime';
import { releaseBuffer } from '../../lib/releaseBuffer';
import {
  readLocalAudio,
  recordingPaths,
  userRecordingPaths,
  writeNewTranscript,
  type RecordingPaths,
  type TranscriptOnDisk,
  type UserRecordingPaths,
} from '../../server/localRecordingStorage';
import { addPendingEntry, parkedRecordingEntry, readPendingEntries } from '../../server/pendingSyncQueue';
import { fs } from '../../shell';
import type { TranscriptSegment } from '../state/recordingStore';

export interface ReviewMarker {
  userId: string;
  /** ISO time of the start of the recording. */
  startedAt: string;
  durationSeconds: number;
  language: string;
}

// ---- the index of recordings in review, one per user ----

const indexChange = oneAtATime();

async function readIndex(user: UserRecordingPaths): Promise<string[]> {
  const { root, reviewIndex: file } = user;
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
function changeIndex(user: UserRecordingPaths, change: (ids: string[]) => string[]): Promise<void> {
  return indexChange(user.userId, async () => {
    const before = await readIndex(user);
    const after = change(before);
    if (after.length === before.length && after.every((id, i) => id === before[i])) return;
    await fs.mkdir(user.userFolder, { recursive: true, root: user.root });
    await fs.writeTextFile(user.reviewIndex, JSON.stringify(after), { root: user.root });
  });
}

// ---- the review's files ----

export interface KeptReview extends ReviewMarker {
  recordingId: string;
}

/** A review this page is writing or holds: a write, the session in review, or a discard running. */
interface ReviewInHand {
  /** Its paths, worked out as its write began: every later step finds its files there. */
  paths: Promise<RecordingPaths>;
  /** The text this page last wrote into its transcript file. */
  transcript: TranscriptOnDisk;
  discarded: boolean;
  /** Settles once the write has passed its marker (written, failed or skipped). */
  pastMarker: Promise<void>;
  /** Settles when the write, and any rewrite of its transcript, ends, however it ends. */
  written: Promise<unknown>;
}

// Reviews of this page: a start-up or sign-in walk leaves them alone, they are not left over.
const inHand = new Map<string, ReviewInHand>();

/** The paths of a recording's files: those of its review while this page holds it, else worked out now. */
export function reviewPaths(userId: string, recordingId: string): Promise<RecordingPaths> {
  const held = inHand.get(recordingId)?.paths;
  const fresh = () => recordingPaths(userId, recordingId);
  if (!held) return fresh();
  return held.then((p) => (p.userId === String(userId) ? p : fresh()), fresh);
}

/** What this page knows of the transcript file of a review it holds (see `writeNewTranscript`). */
export function reviewTranscriptOnDisk(recordingId: string): TranscriptOnDisk | undefined {
  return inHand.get(recordingId)?.transcript;
}

const transcriptOf = (segments: TranscriptSegment[]) => ({
  segments: segments as unknown as Record<string, unknown>[],
  summary: null,
  action_items: null,
});

// Test builds hold the review write here (after the marker and the transcript, before the WAV),
// so a test can discard while the end of capture is still writing.
let writeGate: Promise<void> | null = null;
let openGate: (() => void) | null = null;
const heldAtGate = new Set<string>();

/** For the end-to-end suite (reached only through the test builds' page hooks). */
export const reviewWriteHold = {
  /** Review writes from now on wait before their WAV until `release`. */
  hold(): void {
    if (writeGate) return;
    writeGate = new Promise((resolve) => (openGate = resolve));
  },
  release(): void {
    openGate?.();
    writeGate = null;
    openGate = null;
  },
  /** The recordings whose write waits at the hold now. */
  held: (): string[] => [...heldAtGate],
};

async function passGate(recordingId: string): Promise<void> {
  if (!writeGate) return;
  heldAtGate.add(recordingId);
  try {
    await writeGate;
  } finally {
    heldAtGate.delete(recordingId);
  }
}

/**
 * Writes the review into its folder: its index entry, the marker, the transcript so far, then
 * the audio (the WAV file's pieces, written one after the other: the page makes no whole copy of
 * it; natively a temporary renamed into place, so a WAV that exists is complete). A kill then
 * leaves a marker without audio (nothing to save) or a marker beside a whole WAV (parked at the
 * next start). Answers the audio's path, or null when the review was discarded meanwhile: the
 * write stops at its next step and the discard removes what it wrote.
 */
export function keepReview(review: KeptReview, wav: readonly Uint8Array[], segments: TranscriptSegment[]): Promise<string | null> {
  const { recordingId, ...marker } = review;
  let markerPassed: () => void = () => {};
  const paths = recordingPaths(review.userId, recordingId);
  const held: ReviewInHand = {
    paths,
    transcript: { text: null },
    discarded: false,
    pastMarker: new Promise((resolve) => (markerPassed = resolve)),
    written: Promise.resolve(),
  };
  inHand.set(recordingId, held);
  const write = (async () => {
    try {
      const p = await paths;
      await changeIndex(p, (ids) => (ids.includes(recordingId) ? ids : [...ids, recordingId]));
      if (held.discarded) return null;
      await fs.mkdir(p.folder, { recursive: true, root: p.root });
      if (held.discarded) return null;
      await fs.writeTextFile(p.marker, JSON.stringify(marker), { root: p.root });
      markerPassed();
      await writeNewTranscript(p.transcript, p.root, transcriptOf(segments), held.transcript);
      await passGate(recordingId);
      if (held.discarded) return null;
      await fs.writeFile(p.audio, wav, { root: p.root });
      return held.discarded ? null : p.audio;
    } finally {
      markerPassed();
    }
  })();
  held.written = write.catch(() => {});
  return write;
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

/** Replaces the review's transcript (after the on-device pass). A discard waits for the rewrite
 *  as for the write it follows; a rewrite that comes after a discard writes nothing. */
export function updateReviewTranscript(userId: string, recordingId: string, segments: TranscriptSegment[]): Promise<void> {
  const held = inHand.get(recordingId);
  const rewrite = (async () => {
    if (held?.discarded) return;
    const p = await reviewPaths(userId, recordingId);
    if (held?.discarded) return;
    await writeNewTranscript(p.transcript, p.root, transcriptOf(segments), reviewTranscriptOnDisk(recordingId));
  })();
  if (held) held.written = Promise.all([held.written, rewrite.catch(() => {})]);
  return rewrite;
}

async function removeIfThere(file: string, root: string): Promise<void> {
  if (await fs.exists(file, { root })) await fs.remove(file, { root });
}

/** Removes the folder when it is empty; anything else in it stays, and so does the folder. */
async function removeFolderIfEmpty(folder: string, root: string): Promise<void> {
  if (!(await fs.exists(folder, { root }))) return;
  try {
    await fs.remove(folder, { root });
  } catch (err) {
    console.warn(`[recording] the folder of a discarded recording stays: ${folder}:`, err);
  }
}

/** The save has its queue entry: the review ends. The index entry goes before the marker, so a
 *  kill between the two leaves nothing the next start would take for a discard cut short. */
export async function releaseReview(p: RecordingPaths): Promise<void> {
  try {
    await changeIndex(p, (ids) => ids.filter((id) => id !== p.recordingId));
    await removeIfThere(p.marker, p.root);
  } finally {
    inHand.delete(p.recordingId);
  }
}

/** Removes the review's marker alone (a save of it was discarded): from then on a kill leaves
 *  nothing to park. */
export async function dropReviewMarker(userId: string, recordingId: string): Promise<void> {
  const p = await reviewPaths(userId, recordingId);
  await removeIfThere(p.marker, p.root);
}

/** Removes a recording that is no one's to save: its marker first, then its files and folder,
 *  last its index entry (so a kill half-way leaves it to be removed again). */
async function removeReview(p: RecordingPaths): Promise<void> {
  await removeIfThere(p.marker, p.root);
  await removeIfThere(p.audio, p.root);
  await removeIfThere(p.transcript, p.root);
  // The photos' folder, which a save discarded as it started may have made.
  await removeFolderIfEmpty(p.attachments, p.root);
  await removeFolderIfEmpty(p.folder, p.root);
  await changeIndex(p, (ids) => ids.filter((id) => id !== p.recordingId));
}

/**
 * The user threw the recording away. A write still running stops at its next step; the marker
 * goes as soon as the write is past it (from then on a kill leaves nothing to park), the rest once
 * the write has ended. Resolves when all is removed: never while that write hangs.
 */
export async function discardReview(userId: string, recordingId: string): Promise<void> {
  const held = inHand.get(recordingId);
  if (held) held.discarded = true;
  try {
    const p = await reviewPaths(userId, recordingId);
    if (held) {
      await held.pastMarker;
      await removeIfThere(p.marker, p.root);
      await held.written;
    }
    await removeReview(p);
  } finally {
    if (inHand.get(recordingId) === held) inHand.delete(recordingId);
  }
}

/** The marker as written, null when there is none, 'damaged' when it is not a JSON object. */
async function readMarker(p: RecordingPaths): Promise<ReviewMarker | null | 'damaged'> {
  if (!(await fs.exists(p.marker, { root: p.root }))) return null;
  try {
    const value: unknown = JSON.parse(await fs.readTextFile(p.marker, { root: p.root }));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as ReviewMarker) : 'damaged';
  } catch {
    return 'damaged';
  }
}

// The walks of each user: a second one (signed out and in again while the first still runs)
// starts once the first has ended, so it never takes what the first parked (and a sync may have
// finished since) for a discard cut short, nor parks it again.
const walkOf = oneAtATime();

/**
 * Sorts out every recording of `userId` that an earlier run left in review: a marker beside a WAV
 * (and no queue entry) is parked as an automatic save titled by `titleFor`(its start); a marker
 * without a WAV, or one that cannot be read, is let go; files without a marker (a discard cut
 * short) are removed. A recording with a queue entry is the queue's: only its review ends.
 * Reviews this page holds are left alone, and so is `skip`. Answers how many were parked. One
 * walk of a user at a time.
 */
export function parkLeftReviews(userId: string, titleFor: (start: Date) => string, skip: string | null = null): Promise<number> {
  return walkOf(String(userId), () => walkLeftReviews(userId, titleFor, skip));
}

async function walkLeftReviews(userId: string, titleFor: (start: Date) => string, skip: string | null): Promise<number> {
  let parked = 0;
  const user = await userRecordingPaths(userId);
  for (const recordingId of await readIndex(user)) {
    if (recordingId === skip || inHand.has(recordingId)) continue;
    try {
      const p = await recordingPaths(user, recordingId);
      const marker = await readMarker(p);
      const queued = (await readPendingEntries()).some((e) => e.id === recordingId);
      const hasAudio = await fs.exists(p.audio, { root: p.root });
      if (!queued && marker === null) {
        // A save of this page ends its review (index entry, then marker) and may be finished
        // and out of the queue by now: only a recording the index still lists was discarded.
        if (!(await readIndex(user)).includes(recordingId)) continue;
        await removeReview(p);
        console.info(`[recording] removed the files of a recording discarded in an earlier run: ${recordingId}`);
        continue;
      }
      if (!queued && marker !== 'damaged' && marker !== null && hasAudio) {
        const start = new Date(marker.startedAt);
        await addPendingEntry(
          parkedRecordingEntry({
            paths: p,
            title: titleFor(Number.isNaN(start.getTime()) ? new Date() : start),
            tags: [],
            durationSeconds: marker.durationSeconds,
            language: marker.language,
            attachments: [],
            destinationOverride: null,
          }),
        );
        parked += 1;
        console.info(`[recording] a recording left in review was parked for saving: ${recordingId}`);
      } else if (marker === 'damaged') {
        console.warn(`[recording] the marker of a recording left in review cannot be read; it is let go: ${recordingId}`);
      }
      await releaseReview(p);
    } catch (err) {
      console.error(`[recording] could not park the recording left in review ${recordingId}:`, err);
    }
  }
  return parked;
}
