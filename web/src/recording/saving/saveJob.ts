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

/** "discarded": the user threw the recording away while its save was starting; the save stopped
 *  and removed what it had written. */
export type SaveJobResult = 'saved' | 'deferred' | 'deferred-refused' | 'discarded';

/**
 * A discard of the recording a save is starting on. Until the save writes its queue entry the
 * discard stops it; from then on the recording is the queue's, and a discard comes too late.
 */
export class SaveDiscard {
  private state: 'open' | 'discarded' | 'committed' = 'open';
  private onRequest: (() => void) | null = null;

  /** The user threw the recording away: true when the save stops, false when it has gone too far. */
  request(): boolean {
    if (this.state === 'committed') return false;
    if (this.state === 'open') this.onRequest?.();
    this.state = 'discarded';
    return true;
  }

  /** What the save does at once when it is discarded, before it reaches its next step. */
  whenRequested(act: () => void): void {
    this.onRequest = act;
    if (this.state === 'discarded') act();
  }

  get discarded(): boolean {
    return this.state === 'discarded';
  }

  /** The save writes its queue entry now: true unless it was discarded first. */
  commit(): boolean {
    if (this.state === 'discarded') return false;
    this.state = 'committed';
    return true;
  }
}

export interface SaveJobOptions {
  /** Called once the recording and its queue entry are on this device. */
  onParked?: () => void | Promise<void>;
  /** A discard that may stop the save before its queue entry. */
  discard?: SaveDiscard;
}
