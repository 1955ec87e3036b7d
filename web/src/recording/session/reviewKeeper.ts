// The recording in review, for the controller that owns it. It is kept on this device: at the end
// of capture the marker, the transcript so far and the WAV go into the recording's folder, and the
// transcript is written again when the pass on the device changed it; the preview then plays that
// file (or, when none was written, the audio held in the page). A save takes a copy of it and then
// lets it go; a discard removes what was written, whenever the write ends (the page does not wait
// for that, an exit does).
import type { ReviewedSession } from '../saving/saveHandOver';
import { useRecordingStore, type TranscriptSegment } from '../state/recordingStore';
import type { RecorderDeps } from './recorderDeps';
import type { RecordingSession } from './recordingSession';

type ReviewDeps = Pick<RecorderDeps, 'keepReview' | 'updateReviewTranscript' | 'discardReview' | 'languageName' | 'session'>;

/** What the save needs of the controller around the session in review. */
export interface ReviewOwner {
  /** The duration at the end of capture. */
  durationSeconds(): number;
  /** False once the session was discarded or released. */
  current(): boolean;
  /** Ends the session for good (the controller starts an empty one). */
  clear(): void;
}

const store = () => useRecordingStore.getState();

export class ReviewKeeper {
  /** Discarded recordings being removed from disk. */
  private readonly removals = new Set<Promise<void>>();

  constructor(private readonly deps: ReviewDeps) {}

  /** Writes the marker, the transcript so far and the WAV; answers the segments written, or null
   *  when nothing was written (no audio, no user, the write failed, or the session was discarded:
   *  `current` turned false). */
  async keep(session: RecordingSession, current: () => boolean): Promise<TranscriptSegment[] | null> {
    // Written from the recorded blocks themselves: no copy of the whole file is made for it.
    const wav = session.audio.wavPieces();
    if (!wav || !session.userId || !session.id) return null;
    const segments = store().segments;
    session.reviewWriteStarted = true;
    try {
      const wavPath = await this.deps.keepReview(
        {
          userId: session.userId,
          recordingId: session.id,
          startedAt: session.startedAtIso,
          durationSeconds: store().durationSeconds,
          language: this.deps.languageName(),
        },
        wav,
        segments,
      );
      // Discarded meanwhile: the discard removes what was written; nothing goes on from here.
      if (wavPath === null || !current()) return null;
      session.reviewWavPath = wavPath;
      session.reviewOnDisk = true;
      return segments;
    } catch (err) {
      console.error('[recording] could not keep the recording in review on this device:', err);
      return null;
    }
  }

  /** Writes the shown transcript over the one `keep` wrote; a failure is logged. */
  async rewriteTranscript(session: RecordingSession): Promise<void> {
    if (!session.userId || !session.id) return;
    try {
      await this.deps.updateReviewTranscript(session.userId, session.id, store().segments);
    } catch (err) {
      console.error('[recording] could not rewrite the transcript of the recording in review:', err);
    }
  }

  /** The preview of the recording in review; the frames are let go, since only the WAV is used
   *  from here on (preview, save). */
  showPreview(session: RecordingSession): void {
    if (session.reviewWavPath) {
      // It is on disk: the preview reads it from there when played, and the save keeps that file.
      session.audio.dropFrames({ keptOnDisk: true });
      store().setPreviewFile(session.reviewWavPath);
    } else {
      const wav = session.audio.wav();
      session.audio.dropFrames();
      if (wav) store().setPreviewUrl(URL.createObjectURL(wav));
    }
  }

  /** `session` as the save hand-over sees it: a copy of what is saved, and its release, which lets
   *  the preview and the photos go, sets "idle" and clears the session. */
  forSave(session: RecordingSession, owner: ReviewOwner): ReviewedSession {
    return {
      snapshot: (title, tags, destinationOverride) => ({
        title,
        tags: [...tags],
        destinationOverride,
        wav: session.audio.wav(),
        recordingId: session.id ?? crypto.randomUUID(),
        userId: session.userId ?? this.userIdNow(),
        language: this.deps.languageName(),
        segments: store().segments.map((s) => ({ ...s })),
        durationSeconds: owner.durationSeconds(),
        attachments: store().sessionAttachments.map((a) => ({ ...a })),
        audioOnDisk: session.reviewOnDisk,
      }),
      release: () => {
        const previewUrl = store().previewUrl;
        if (previewUrl) {
          URL.revokeObjectURL(previewUrl);
          store().setPreviewUrl(null);
        }
        store().setPreviewFile(null);
        store().clearSessionAttachments();
        store().setStatus('idle');
        owner.clear();
      },
      current: owner.current,
    };
  }

  /** The discarded `session` leaves this device: what its end of capture began writing is
   *  removed once a write still running has ended. Not waited for here. */
  remove(session: RecordingSession): void {
    if (!session.reviewWriteStarted || !session.userId || !session.id) return;
    const removal = this.deps
      .discardReview(session.userId, session.id)
      .catch((err) => console.error('[recording] could not remove the discarded recording from this device:', err));
    this.removals.add(removal);
    void removal.finally(() => this.removals.delete(removal));
  }

  /** Settles once the removals begun so far have ended. */
  removalsSettled(): Promise<unknown> {
    return Promise.allSettled([...this.removals]);
  }

  private userIdNow(): string | null {
    const id = this.deps.session().user?.id;
    return id === null || id === undefined ? null : String(id);
  }
}
