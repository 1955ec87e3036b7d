// What the recorder controller needs from the rest of the page, behind one narrow interface so
// that tests hand in fakes. The real wiring is `defaultRecorderDeps` in recorderWiring.ts.
import type { ContactOptions } from '../../lib/contactUs';
import type { StreamingToken } from '../../server/streaming';
import type { UserRecord } from '../../server/types';
import type { NewAlert } from '../../ui/alerts';
import type { SaveJob, SaveJobOptions, SaveJobResult } from '../saving/saveJob';
import type { TranscriptSegment } from '../state/recordingStore';

/** What the end of capture writes so that a recording in review survives a kill. */
export interface ReviewOnDisk {
  userId: string;
  recordingId: string;
  startedAt: string;
  durationSeconds: number;
  language: string;
}

export interface RecorderDeps {
  /** The signed-in user and the session token, read at the moment of the call. */
  session(): { user: UserRecord | null; token: string | null };
  needsStorageSetup(user: UserRecord | null, token: string | null): boolean;
  /** The user's transcription language name. */
  languageName(): string;
  toStreamingLanguageCode(name: string): string;
  streamingUrl(): string;
  getStreamingToken(): Promise<StreamingToken>;
  /** Never fails. */
  registerStreamingSession(meetingId: string): Promise<void>;
  /** Never fails. */
  reportDiscardedRecordingTime(seconds: number): Promise<void>;
  invalidateRecordings(): void;
  /** Shows, unminimises and focuses the main window. */
  showMainWindow(): Promise<void>;
  hideFloater(): Promise<void>;
  hideFloaterIfMainVisible(): Promise<void>;
  /** True when the main window is hidden or minimised; may fail. */
  isMainWindowAway(): Promise<boolean>;
  /** Queues an alert for the main window's alert host. */
  showAlert(alert: NewAlert): void;
  /** Opens the contact form with a prepared message. */
  openContactUs(options: ContactOptions): void;
  /** A desktop notification; may fail. */
  showNotification(title: string, body: string): Promise<void>;
  /** Text for a failure shown to the user. */
  errorMessage(error: unknown, fallback: string): string;
  /** The save pipeline. */
  runSaveJob(job: SaveJob, options?: SaveJobOptions): Promise<SaveJobResult>;
  /** Writes the review's marker, transcript and WAV; answers the WAV's path, or null when the
   *  review was discarded while it was written. */
  keepReview(review: ReviewOnDisk, wav: readonly Uint8Array[], segments: TranscriptSegment[]): Promise<string | null>;
  /** Replaces the review's transcript on disk (after the on-device pass). */
  updateReviewTranscript(userId: string, recordingId: string, segments: TranscriptSegment[]): Promise<void>;
  /** Removes the review's marker, then its files, once a write still running has ended (it may
   *  never settle when that write hangs). */
  discardReview(userId: string, recordingId: string): Promise<void>;
  /** Starts a sync of parked saves (after a deferred background save). */
  syncPendingRecordings(): void;
  /** Asks the engine to free a recording's spent frames and return them to the system; never fails. */
  collectGarbage(): void;
  /** The same and the engine's caches, once the page let go of a session's audio (after a save
   *  or a discard); never fails. */
  releaseMemory(): void;
  /** The WebSocket maker (tests hand in a fake). */
  createSocket?(url: string, protocols: string[]): WebSocket;
}
