// What the save pipeline takes: a finished session's snapshot, and what becomes of it.
import type { SaveDestination } from '../../lib/storageRules';
import type { SessionAttachment, TranscriptSegment } from '../state/recordingStore';

/** A snapshot of a finished session, handed to the save pipeline; it no longer refers to the recorder. */
export interface SaveJob {
  title: string;
  tags: string[];
  destinationOverride: SaveDestination | null;
  wav: Blob | null;
  recordingId: string;
  /** The user whose session recorded it: the save is theirs whoever is signed in later. */
  userId: string | null;
  language: string;
  segments: TranscriptSegment[];
  durationSeconds: number;
  attachments: SessionAttachment[];
  /** The end of capture wrote this WAV to the recording's folder already. */
  audioOnDisk?: boolean;
}

export type SaveJobResult = 'saved' | 'deferred' | 'deferred-refused';

export interface SaveJobOptions {
  /** Called once the recording and its queue entry are on this device. */
  onParked?: () => void | Promise<void>;
}
