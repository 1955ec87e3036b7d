// What the recorder controller needs from the rest of the page, behind one narrow interface so
// that tests hand in fakes. The real wiring is `defaultRecorderDeps` in recorderWiring.ts.
import type { ContactOptions } from '../lib/contactUs';
import type { StreamingToken } from '../server/streaming';
import type { UserRecord } from '../server/types';
import type { NewAlert } from '../ui/alerts';
import type { SessionAttachment, TranscriptSegment } from './recordingStore';

/** A snapshot of a finished session, handed to the save pipeline; it no longer refers to the recorder. */
export interface SaveJob {
  title: string;
  tags: string[];
  destinationOverride: unknown | null;
  wav: Blob | null;
  recordingId: string;
  language: string;
  segments: TranscriptSegment[];
  durationSeconds: number;
  attachments: SessionAttachment[];
}

export type SaveJobResult = 'saved' | 'deferred' | 'deferred-refused';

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
  /** The save pipeline; null while this build has none, in which case sessions are kept. */
  runSaveJob: ((job: SaveJob) => Promise<SaveJobResult>) | null;
  /** Writes an unsaved session to this device when the app quits and there is no save
   *  pipeline; resolves with where it went. */
  keepUnsaved(job: SaveJob): Promise<string>;
  /** Starts a sync of parked saves (after a deferred background save). */
  syncPendingRecordings(): void;
  /** The WebSocket maker (tests hand in a fake). */
  createSocket?(url: string, protocols: string[]): WebSocket;
}
