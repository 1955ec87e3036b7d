// The per-recording limit over one session: latched at every start, one warning when the lead
// window opens, one automatic stop at the limit that saves under the default title and goes Home.
// The recorder controller owns it and tells it when time has passed; it owns nothing of the
// session and ends the capture only through the hooks it is given.
import { useRecordingStore } from '../state/recordingStore';
import type { RecorderDeps } from './recorderDeps';
import {
  isInLimitWarning,
  isLimitReached,
  LIMIT_CONTACT_MESSAGE,
  limitReachedText,
  limitWarningText,
  MAX_LATCHED_LIMIT_SECONDS,
  recordingLimitSeconds,
  recordingWarningSeconds,
} from './recordingLimit';

export interface LimitWatchHooks {
  /** Whole seconds recorded so far, paused time left out. */
  elapsedSeconds(): number;
  /** Ends the capture; the watch goes on only when the recording is then in review. */
  finishCapture(): Promise<void>;
  /** Hands the recording in review to the save under the default title. */
  saveInBackground(): void;
  notify(title: string, body: string): void;
}

type LimitDeps = Pick<RecorderDeps, 'session' | 'showAlert' | 'openContactUs' | 'isMainWindowAway'>;

const store = () => useRecordingStore.getState();

export class RecordingLimitWatch {
  /** The limit and its warning lead in seconds, as latched at the last start. */
  maxSeconds = 3_600;
  warningSeconds = 300;
  private warned = false;
  private stopped = false;

  constructor(
    private readonly deps: LimitDeps,
    private readonly hooks: LimitWatchHooks,
  ) {}

  /** Whether the limit has stopped the session since the last start. */
  get stoppedAtLimit(): boolean {
    return this.stopped;
  }

  /** Reads the limit and the lead from the signed-in user's record. */
  latch(): void {
    const user = this.deps.session().user;
    const limit = Math.min(recordingLimitSeconds(user ? user.max_recording_minutes : undefined), MAX_LATCHED_LIMIT_SECONDS);
    this.maxSeconds = limit;
    this.warningSeconds = recordingWarningSeconds(limit, user ? user.recording_warning_minutes : undefined);
    this.warned = false;
    this.stopped = false;
  }

  /** After every recorded frame and every duration tick: warn once, then stop once at the limit. */
  check(): void {
    if (store().status !== 'recording') return;
    const t = this.hooks.elapsedSeconds();
    if (!this.warned && isInLimitWarning(t, this.maxSeconds, this.warningSeconds)) {
      this.warned = true;
      const text = limitWarningText(this.maxSeconds, this.warningSeconds);
      this.alert('Recording Limit', text);
      this.hooks.notify('Recording limit approaching', text);
    }
    if (!this.stopped && isLimitReached(t, this.maxSeconds)) {
      this.stopped = true;
      void this.stopAndSave();
    }
  }

  private async stopAndSave(): Promise<void> {
    try {
      store().setDuration(Math.min(this.hooks.elapsedSeconds(), this.maxSeconds));
      await this.hooks.finishCapture();
      if (store().status !== 'reviewing') return;
      const text = limitReachedText(this.maxSeconds);
      this.alert('Recording Saved', text);
      let away = false;
      try {
        away = await this.deps.isMainWindowAway();
      } catch {
        /* a window query that fails only loses the extra notification */
      }
      if (away) this.hooks.notify('Recording saved', text);
      this.hooks.saveInBackground();
      if (window.location.hash.startsWith('#/recording')) window.location.hash = '/';
    } catch (err) {
      console.error('[recording] automatic stop at the per-recording limit failed:', err);
    }
  }

  private alert(title: string, message: string): void {
    this.deps.showAlert({
      type: 'info',
      title,
      message,
      buttons: [
        { label: 'Contact Us', style: 'secondary', onClick: () => this.deps.openContactUs({ feedbackType: 'inquiry', message: LIMIT_CONTACT_MESSAGE }) },
        { label: 'OK', style: 'primary' },
      ],
    });
  }
}
