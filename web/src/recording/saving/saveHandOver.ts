// The hand-over of a session in review to the save pipeline: the foreground save (the session is
// released once the job has an outcome), the background save (released as soon as the recording
// and its queue entry are on this device, never before), and the saves still in flight. While a
// save holds the session ("finalizing") a discard can still stop it, up to its queue entry.
import type { SaveDestination } from '../../lib/storageRules';
import { useRecordingStore } from '../state/recordingStore';
import { SaveDiscard, type SaveJob, type SaveJobOptions, type SaveJobResult } from './saveJob';

const SAVE_FAILED_TEXT = 'Failed to save recording.';

/** The controller's session in review, as the hand-over sees it. */
export interface ReviewedSession {
  /** A copy of what is saved; it no longer refers to the session. */
  snapshot(title: string, tags: string[], destinationOverride: SaveDestination | null): SaveJob;
  /** Revokes the preview, clears the attachments, sets "idle" and clears the session. */
  release(): void;
  /** False once the session was discarded or released. */
  current(): boolean;
}

/** What the hand-over needs of the rest of the page (the recorder's dependencies give it). */
export interface SaveHandOverDeps {
  /** The save pipeline. */
  runSaveJob(job: SaveJob, options?: SaveJobOptions): Promise<SaveJobResult>;
  /** Starts a sync of parked saves (after a deferred background save). */
  syncPendingRecordings(): void;
  /** Text for a failure shown to the user. */
  errorMessage(error: unknown, fallback: string): string;
  /** Lets the page give back the memory of a session's audio once the job let go of it; never fails. */
  releaseMemory(): void;
}

type Notify = (title: string, body: string) => void;

const store = () => useRecordingStore.getState();

export class SaveHandOver {
  private readonly pending = new Set<Promise<void>>();
  /** The discard of the save that holds the session now, if one does. */
  private starting: SaveDiscard | null = null;

  constructor(
    private readonly deps: SaveHandOverDeps,
    private readonly notify: Notify,
  ) {}

  /** The user threw away the recording a save holds: true when that save stops (and removes what
   *  it wrote), false when no save holds it or the save has its queue entry already. */
  discardStarting(): boolean {
    return this.starting?.request() ?? false;
  }

  private begin(): SaveDiscard {
    this.starting = new SaveDiscard();
    return this.starting;
  }

  private end(discard: SaveDiscard): void {
    if (this.starting === discard) this.starting = null;
  }

  async save(session: ReviewedSession, title: string, tags: string[], destinationOverride: SaveDestination | null): Promise<boolean> {
    store().setStatus('finalizing');
    this.notify('Recording stopped', 'Uploading…');
    const discard = this.begin();
    try {
      const result = await this.deps.runSaveJob(session.snapshot(title, tags, destinationOverride), { discard });
      if (session.current()) session.release();
      this.deps.releaseMemory();
      if (result === 'deferred') this.notify('Saved on this device', `"${title}" will sync when you're back online.`);
      return result !== 'discarded';
    } catch (err) {
      console.error('[recording] save failed:', err);
      if (session.current()) {
        store().setStatus('reviewing');
        store().setError(this.deps.errorMessage(err, SAVE_FAILED_TEXT));
      }
      return false;
    } finally {
      this.end(discard);
    }
  }

  saveInBackground(session: ReviewedSession, title: string, tags: string[], destinationOverride: SaveDestination | null): void {
    const job = session.snapshot(title, tags, destinationOverride);
    // Until the recording is on disk the session is its only copy: it stays, closed to a
    // second save, and is released the moment the queue entry is written.
    store().setStatus('finalizing');
    const discard = this.begin();
    let parked = false;
    const release = () => {
      parked = true;
      this.end(discard);
      if (session.current()) session.release();
      this.notify('Recording stopped', 'Saving in the background…');
    };
    const task = (async () => {
      try {
        const result = await this.deps.runSaveJob(job, { onParked: release, discard });
        if (result === 'discarded') return;
        if (!parked) release();
        if (result === 'deferred') {
          this.notify('Saved on this device', `"${title}" will sync when you're back online.`);
          this.deps.syncPendingRecordings();
        } else if (result === 'saved') {
          this.notify('Recording saved', title);
        }
      } catch (err) {
        console.error('[recording] background save failed:', err);
        const message = this.deps.errorMessage(err, SAVE_FAILED_TEXT);
        if (!parked && session.current()) {
          // Nothing was kept: the review stays, so the recording is not lost.
          store().setStatus('reviewing');
          store().setError(message);
        } else {
          store().setSaveFailure({ recordingName: title, message });
        }
        this.notify("Couldn't save recording", title);
      } finally {
        this.end(discard);
      }
    })();
    this.pending.add(task);
    // The job held the recording's audio until now; the session let go of it when it was parked.
    void task.finally(() => {
      this.pending.delete(task);
      this.deps.releaseMemory();
    });
  }

  /** Waits until no background save is in flight, also those started meanwhile. */
  async flush(): Promise<void> {
    while (this.pending.size > 0) {
      const now = [...this.pending];
      await Promise.allSettled(now);
      for (const t of now) this.pending.delete(t);
    }
  }
}
