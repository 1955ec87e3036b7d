// One recording session's state, from a start to its release or discard. The controller replaces
// the whole object at start and when the session is cleared, so work begun for one session
// recognises a later one by identity; the end of capture marks it, so work begun while capturing
// (a start, a resume's reconnect, an on-device live pass) drops its result from then on.
import { Repeater } from '../../lib/repeater';
import { RecordedAudio } from '../audio/recordedAudio';
import { LiveStream } from '../transcription/liveStream';
import { OfflinePasses } from '../transcription/offlinePasses';

export class RecordingSession {
  readonly audio = new RecordedAudio();
  readonly live = new LiveStream();
  readonly offline = new OfflinePasses(this.audio);
  readonly durationTimer = new Repeater();
  readonly levelTimer = new Repeater();
  /** No socket at start: the session transcribes on the device. */
  offlineMode = false;
  latestLevel = 0;
  /** The recorded sample count when the page last asked for a collection while recording. */
  collectedUpTo = 0;
  /** Wall-clock time of the current pause, 0 when not paused. */
  pausedAt = 0;
  resuming = false;
  stopping = false;
  captureEnded = false;
  /** The signed-in user at the start: the recording is theirs. */
  userId: string | null = null;
  /** ISO time of the start. */
  startedAtIso = '';
  /** The end of capture began writing the review to the recording's folder: a discard removes
   *  what it wrote, whenever the write ends. */
  reviewWriteStarted = false;
  /** The end of capture wrote the marker, transcript and WAV to the recording's folder. */
  reviewOnDisk = false;
  /** Where that WAV is, once written. */
  reviewWavPath: string | null = null;

  /** `id` becomes the recording's id; the empty session between recordings has none. */
  constructor(readonly id: string | null = null) {}

  stopTimers(): void {
    this.durationTimer.stop();
    this.levelTimer.stop();
    this.live.stopKeepAlive();
    this.offline.stop();
  }
}
