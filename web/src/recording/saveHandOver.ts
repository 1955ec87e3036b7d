// The hand-over of a session in review to the save pipeline: the foreground save (the session is
// released once the job succeeded), the background save (released at once), the saves still in
// flight, and, while this build has no pipeline, keeping the recording on this device at exit.
import type { RecorderDeps, SaveJob } from './recorderDeps';
import { useRecordingStore } from './recordingStore';

export const SAVE_UNAVAILABLE_TEXT =
  "Saving isn't available in this version yet. The recording stays here until you discard it.";
const SAVE_FAILED_TEXT = 'Failed to save recording.';

/** The controller's session in review, as the hand-over sees it. */
export interface ReviewedSession {
  /** A copy of what is saved; it no longer refers to the session. */
  snapshot(title: string, tags: string[], destinationOverride: unknown | null): SaveJob;
  /** Revokes the preview, clears the attachments, sets "idle" and clears the session. */
  release(): void;
  /** False once the session was discarded or released. */
  current(): boolean;
}

type Notify = (title: string, body: string) => void;

const store = () => useRecordingStore.getState();

export class SaveHandOver {
  private readonly pending = new Set<Promise<void>>();

  constructor(
    private readonly deps: RecorderDeps,
    private readonly notify: Notify,
  ) {}

  async save(session: ReviewedSession, title: string, tags: string[], destinationOverride: unknown | null): Promise<boolean> {
    const run = this.deps.runSaveJob;
    if (!run) {
      store().setError(SAVE_UNAVAILABLE_TEXT);
      return false;
    }
    store().setStatus('finalizing');
    this.notify('Recording stopped', 'Uploading…');
    try {
      const result = await run(session.snapshot(title, tags, destinationOverride));
      if (session.current()) session.release();
      if (result === 'deferred') this.notify('Saved on this device', `"${title}" will sync when you're back online.`);
      return true;
    } catch (err) {
      console.error('[recording] save failed:', err);
      if (session.current()) {
        store().setStatus('reviewing');
        store().setError(this.deps.errorMessage(err, SAVE_FAILED_TEXT));
      }
      return false;
    }
  }

  saveInBackground(session: ReviewedSession, title: string, tags: string[], destinationOverride: unknown | null): void {
    const run = this.deps.runSaveJob;
    if (!run) {
      // Without a save pipeline the session is the only copy of the recording: keep it.
      store().setError(SAVE_UNAVAILABLE_TEXT);
      return;
    }
    const job = session.snapshot(title, tags, destinationOverride);
    session.release();
    this.notify('Recording stopped', 'Saving in the background…');
    const task = (async () => {
      try {
        const result = await run(job);
        if (result === 'deferred') {
          this.notify('Saved on this device', `"${title}" will sync when you're back online.`);
          this.deps.syncPendingRecordings();
        } else if (result === 'saved') {
          this.notify('Recording saved', title);
        }
      } catch (err) {
        console.error('[recording] background save failed:', err);
        store().setSaveFailure({ recordingName: title, message: this.deps.errorMessage(err, SAVE_FAILED_TEXT) });
        this.notify("Couldn't save recording", title);
      }
    })();
    this.pending.add(task);
    void task.finally(() => this.pending.delete(task));
  }

  /** Waits until no background save is in flight, also those started meanwhile. */
  async flush(): Promise<void> {
    while (this.pending.size > 0) {
      const now = [...this.pending];
      await Promise.allSettled(now);
      for (const t of now) this.pending.delete(t);
    }
  }

  // With nowhere to save, the process end must not take the recording with it.
  async keepForExit(session: ReviewedSession, title: string): Promise<void> {
    const job = session.snapshot(title, [], null);
    if (!job.wav && job.segments.length === 0) return;
    try {
      const folder = await this.deps.keepUnsaved(job);
      console.info('[recording] unsaved recording kept on this device before exit');
      this.notify('Recording kept on this device', `"${title}" is in ${folder}`);
    } catch (err) {
      console.error('[recording] could not keep the unsaved recording:', err);
    }
  }
}
