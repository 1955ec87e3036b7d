// The recording session engine of the main window: start, pause, resume, the end of capture,
// discard and the exit path, and the hand-over of a finished session to the save pipeline. The
// session's own state (its audio, live stream and on-device passes) is a `RecordingSession`,
// replaced whole at every start and when the session is cleared; what is done with the recording
// in review (its files on this device, its preview, the copy a save takes) is the `ReviewKeeper`'s.
import type { SaveDestination } from '../../lib/storageRules';
import { MicrophoneCapture, type AudioEngine } from '../audio/audioEngine';
import { SaveHandOver, type ReviewedSession } from '../saving/saveHandOver';
import { useRecordingStore, type RecordingStatus } from '../state/recordingStore';
import { closeQuietly } from '../transcription/liveStream';
import { CONNECTION_LOST_NOTICE, LIVE_UNAVAILABLE_NOTICE } from '../transcription/liveTranscription';
import { enableOfflineTranscription } from '../transcription/offlinePasses';
import type { RecorderDeps } from './recorderDeps';
import { RecordingLimitWatch } from './recordingLimitWatch';
import { RecordingSession } from './recordingSession';
import { ReviewKeeper } from './reviewKeeper';

export const NO_MICROPHONE_TEXT = 'No microphone was found. Connect one and try again.';
export const MIC_BLOCKED_TEXT = 'Microphone access is blocked. Allow microphone access for desktop apps, then try again.';
const DURATION_TICK_MS = 1_000;
const LEVEL_TICK_MS = 80;
const EXIT_STATUS_POLL_MS = 200;
/** A minute of 16 kHz audio: how much is recorded between two collections the page asks for. */
export const COLLECT_EVERY_SAMPLES = 60 * 16_000;

export class MicPermissionError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'MicPermissionError';
  }
}

/** "Meeting - " and the local date and time, e.g. "Meeting - Dec 14, 7:05 PM" in US English. */
export function defaultRecordingTitle(date: Date = new Date(), locale?: string): string {
  return `Meeting - ${date.toLocaleString(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' })}`;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

const store = () => useRecordingStore.getState();
const statusNow = (): RecordingStatus => useRecordingStore.getState().status;

export class RecordingController {
  private session = new RecordingSession();
  /** Wall-clock time (ms) of the start, moved forward by every pause. */
  private startedAt = 0;
  /** The duration at the end of capture, handed to the save. */
  private pendingDurationSeconds = 0;
  private readonly handOver: SaveHandOver;
  /** The recording in review: its files on this device, its preview, the copy a save takes. */
  private readonly review: ReviewKeeper;
  /** The per-recording limit: its warning and automatic stop. */
  readonly limit: RecordingLimitWatch;

  constructor(
    private readonly deps: RecorderDeps,
    readonly mic: AudioEngine = new MicrophoneCapture(),
  ) {
    this.handOver = new SaveHandOver(deps, (title, body) => this.notify(title, body));
    this.review = new ReviewKeeper(deps);
    this.limit = new RecordingLimitWatch(deps, {
      elapsedSeconds: () => this.elapsedRecordingSeconds(),
      finishCapture: () => this.finishCapture(),
      saveInBackground: () => this.saveInBackground(defaultRecordingTitle()),
      notify: (title, body) => this.notify(title, body),
    });
  }

  /** Work begun while `session` captured may still change it (not cleared, capture not ended). */
  private capturing(session: RecordingSession): () => boolean {
    return () => this.session === session && !session.captureEnded;
  }

  private refuse(action: string): void {
    console.warn(`[recording] ${action} ignored while the status is "${statusNow()}"`);
  }

  /** For diagnostics and the end-to-end suite: what the session holds, read only. */
  inspect(): { recordedSamples: number; liveSocketOpen: boolean; wav: Blob | null; wavPath: string | null; sessionId: string | null } {
    const { audio, live } = this.session;
    return {
      recordedSamples: audio.sampleCount,
      liveSocketOpen: live.isOpen,
      wav: audio.builtWav,
      wavPath: this.session.reviewWavPath,
      sessionId: this.session.id,
    };
  }

  // ---- start ----

  async start(): Promise<void> {
    if (statusNow() !== 'idle') return this.refuse('start');
    store().reset();
    this.limit.latch();
    this.startedAt = 0;
    const { user, token } = this.deps.session();
    if (this.deps.needsStorageSetup(user, token) || !token) {
      void this.showMainWindow();
      return;
    }
    store().setStatus('connecting');
    // Everything below re-checks this: a discard or an exit that ends the session while start
    // waits makes start leave quietly, releasing only what it alone holds.
    const recordingId = crypto.randomUUID();
    const session = new RecordingSession(recordingId);
    session.userId = user?.id === null || user?.id === undefined ? null : String(user.id);
    session.startedAtIso = new Date().toISOString();
    this.replaceSession(session);
    const valid = this.capturing(session);
    const stale = () => !valid();
    let opened: WebSocket | null = null;
    try {
      session.live.languageCode = this.deps.toStreamingLanguageCode(this.deps.languageName());

      if (!navigator.userAgent.includes('Macintosh')) {
        try {
          if ((await this.mic.permissionState()) !== 'granted') void this.showMainWindow();
        } catch {
          /* the query is only a hint */
        }
        if (stale()) return;
      }

      try {
        await this.mic.requestAccess();
      } catch (err) {
        if (stale()) return;
        console.error('[recording] microphone access failed:', err);
        const name = (err as { name?: unknown } | null)?.name;
        if (name === 'NotFoundError' || name === 'DevicesNotFoundError') throw new Error(NO_MICROPHONE_TEXT, { cause: err });
        throw new MicPermissionError(MIC_BLOCKED_TEXT, { cause: err });
      }
      if (stale()) return;

      let key: string | null = null;
      try {
        key = (await this.deps.getStreamingToken()).key;
      } catch (err) {
        if (stale()) return;
        console.error('[recording] deepgram token request failed:', err);
        store().setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
      }
      if (stale()) return;
      void this.deps.registerStreamingSession(recordingId).catch(() => {});

      if (key) {
        opened = await this.connectTranscription(session, key);
        if (stale()) return;
        if (opened) this.installSocket(session, opened);
      }
      if (!opened) {
        const offline = await enableOfflineTranscription(valid);
        if (stale()) return;
        session.offlineMode = offline;
      }

      await this.mic.start(
        (frame) => this.handleFrame(session, frame),
        (level) => {
          session.latestLevel = level;
        },
      );
      if (stale()) return;

      this.startedAt = Date.now();
      session.pausedAt = 0;
      this.startCaptureTimers(session);
      if (session.offlineMode) session.offline.startLivePasses(valid);
      store().setStatus('recording');
      this.notify('Recording started', session.offlineMode ? 'Offline — transcribing on this device.' : 'Live transcription is active.');
    } catch (err) {
      if (stale()) return;
      console.error('[recording] start failed:', err);
      store().setStatus('idle');
      store().setError(errorText(err), err instanceof MicPermissionError);
      this.mic.stop();
      session.live.closeNow();
      this.clearSession();
    } finally {
      // A socket that opened for a session that has ended meanwhile is nobody's.
      if (opened && !session.live.holds(opened)) closeQuietly(opened);
    }
  }

  /** Each recorded frame is kept, then sent or remembered as unsent; it is never queued. */
  private handleFrame(session: RecordingSession, frame: Int16Array): void {
    const range = session.audio.append(frame);
    session.live.send(frame, range);
    // Every frame leaves garbage behind (the engine's buffers, the copy sent), and the engine
    // collects only once about as much again as it holds live has piled up: with an hour of
    // audio held, another hour's worth. A collection every minute of audio keeps that small.
    if (range.end - session.collectedUpTo >= COLLECT_EVERY_SAMPLES) {
      session.collectedUpTo = range.end;
      this.deps.collectGarbage();
    }
    if (this.session === session) this.limit.check();
  }

  // ---- the live socket ----

  private connectTranscription(session: RecordingSession, key: string): Promise<WebSocket | null> {
    return session.live.connect(key, { url: this.deps.streamingUrl(), create: this.deps.createSocket, valid: this.capturing(session) });
  }

  private installSocket(session: RecordingSession, socket: WebSocket): void {
    session.live.use(socket, session.audio.sampleCount, () => {
      if (this.session === session && !session.stopping && statusNow() === 'recording') {
        store().setTranscriptNotice(CONNECTION_LOST_NOTICE);
      }
    });
  }

  // ---- pause and resume ----

  pause(): void {
    if (statusNow() !== 'recording') return this.refuse('pause');
    const session = this.session;
    this.mic.setMuted(true);
    session.durationTimer.stop();
    session.levelTimer.stop();
    store().pushAudioLevel(0);
    session.pausedAt = Date.now();
    store().setStatus('paused');
    session.live.startKeepAlive();
  }

  async resume(): Promise<void> {
    const session = this.session;
    if (session.resuming) return;
    if (statusNow() !== 'paused') return this.refuse('resume');
    session.resuming = true;
    const valid = this.capturing(session);
    const stale = () => !valid();
    try {
      session.live.stopKeepAlive();
      if (!session.offlineMode && !session.live.isOpen) {
        try {
          const { key } = await this.deps.getStreamingToken();
          if (stale()) return;
          const socket = await this.connectTranscription(session, key);
          if (stale()) {
            if (socket) closeQuietly(socket);
            return;
          }
          if (socket) {
            this.installSocket(session, socket);
            if (store().transcriptNotice === CONNECTION_LOST_NOTICE) store().setTranscriptNotice(null);
          } else {
            session.live.forget();
          }
        } catch (err) {
          if (stale()) return;
          console.error('[recording] resume: failed to reconnect deepgram socket:', err);
        }
      }
      this.mic.setMuted(false);
      if (session.pausedAt) {
        this.startedAt += Date.now() - session.pausedAt;
        session.pausedAt = 0;
      }
      this.startCaptureTimers(session);
      store().setStatus('recording');
    } finally {
      session.resuming = false;
    }
  }

  // ---- end of capture ----

  async finishCapture({ forExit = false }: { forExit?: boolean } = {}): Promise<void> {
    const session = this.session;
    if (session.stopping) return;
    session.stopping = true;
    session.captureEnded = true;
    if (statusNow() === 'recording') store().setDuration(this.elapsedSeconds());
    else if (statusNow() === 'paused' && session.pausedAt) store().setDuration(this.elapsedSeconds(session.pausedAt));
    // A session the limit stopped never counts more than the limit.
    if (this.limit.stoppedAtLimit) store().setDuration(Math.min(store().durationSeconds, this.limit.maxSeconds));
    session.stopTimers();
    this.mic.stop();
    store().setStatus('stopping');

    // From here on only a discard (which replaces the session) ends this work early.
    const current = () => this.session === session;
    await session.live.closeGracefully();
    if (!current()) return;
    // Before the on-device pass, which may take long: the recording is on disk from here on.
    const keptSegments = await this.review.keep(session, current);
    if (!current()) return;

    try {
      await session.offline.transcribeUncovered(
        { tailOnly: forExit, offlineMode: session.offlineMode, unsent: session.live.unsentRanges() },
        current,
      );
    } catch (err) {
      console.error('[recording] offline pass failed — saving with the live transcript:', err);
      store().setProcessingMessage(null);
    }
    if (!current()) return;
    // The pass changed the transcript that was written with the WAV.
    if (keptSegments && store().segments !== keptSegments) {
      await this.review.rewriteTranscript(session);
      if (!current()) return;
    }

    this.pendingDurationSeconds = store().durationSeconds;
    this.review.showPreview(session);
    // The frames just let go (an hour is 115 MB) go back to the system now, not at some later
    // collection: a page in review sits idle.
    this.deps.collectGarbage();
    store().setStatus('reviewing');
    session.stopping = false;
  }

  async stop(): Promise<void> {
    if (statusNow() !== 'recording' && statusNow() !== 'paused') return this.refuse('stop');
    await this.finishCapture();
    void this.showMainWindow();
    void this.deps.hideFloater().catch((err) => console.error('[floater] hide failed:', err));
  }

  async stopAndAutoSave(): Promise<void> {
    if (statusNow() !== 'recording' && statusNow() !== 'paused') return this.refuse('stop');
    await this.finishCapture();
    if (statusNow() === 'reviewing') this.saveInBackground(defaultRecordingTitle());
  }

  /** Whole seconds recorded so far; paused time left out. */
  elapsedRecordingSeconds(): number {
    if (!this.startedAt) return 0;
    const pausedAt = this.session.pausedAt;
    return this.elapsedSeconds(statusNow() === 'paused' && pausedAt ? pausedAt : Date.now());
  }

  // ---- discard and exit ----

  async discard(): Promise<void> {
    const status = statusNow();
    // Nothing to throw away: a late command (the floater's, a confirmation left open) never
    // reports a discard, least of all for a recording that was just saved.
    if (status === 'idle') return this.refuse('discard');
    // A save holds the recording: it stops before its queue entry and removes what it wrote, and
    // the files are its to remove. Once it has its entry the recording is saved: too late.
    const saveStopped = status === 'finalizing' && this.handOver.discardStarting();
    if (status === 'finalizing' && !saveStopped) return this.refuse('discard');
    const duration = status === 'reviewing' || status === 'finalizing' ? this.pendingDurationSeconds : store().durationSeconds;
    const thrown = this.session;
    this.session.stopTimers();
    this.mic.stop();
    this.session.live.closeNow();
    const previewUrl = store().previewUrl;
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    store().reset();
    this.clearSession();
    // Not waited for: a review write still running is waited out first, and the page moves on
    // meanwhile. An exit waits for it with the saves.
    if (!saveStopped) this.review.remove(thrown);
    try {
      await this.deps.hideFloaterIfMainVisible();
    } catch (err) {
      console.error('[floater] hideFloaterIfMainVisible failed:', err);
    }
    if (duration > 0) {
      void this.deps
        .reportDiscardedRecordingTime(duration)
        .catch(() => {})
        .then(() => this.deps.invalidateRecordings());
    }
    // The discarded session's audio is unreachable now; an idle page would keep it until it next collects.
    this.deps.releaseMemory();
  }

  async saveForExit(): Promise<void> {
    try {
      if (statusNow() === 'idle') {
        await this.flushPendingSaves();
        return;
      }
      if (statusNow() === 'connecting' || statusNow() === 'recording' || statusNow() === 'paused') {
        await this.finishCapture({ forExit: true });
      }
      while (statusNow() === 'stopping' || statusNow() === 'finalizing') await sleep(EXIT_STATUS_POLL_MS);
      if (statusNow() === 'reviewing') await this.save(defaultRecordingTitle());
      await this.flushPendingSaves();
    } catch (err) {
      console.error('[recording] saveForExit failed — exiting anyway:', err);
    }
  }

  // ---- hand-over to the save pipeline ----

  /** The session in review, as the save hand-over sees it. */
  private reviewed(): ReviewedSession {
    const session = this.session;
    return this.review.forSave(session, {
      durationSeconds: () => this.pendingDurationSeconds,
      current: () => this.session === session,
      clear: () => this.clearSession(),
    });
  }

  /** The foreground save (used at exit): the session is released only once the job succeeded. */
  async save(title: string, tags: string[] = [], destinationOverride: SaveDestination | null = null): Promise<boolean> {
    if (statusNow() !== 'reviewing') {
      this.refuse('save');
      return false;
    }
    return this.handOver.save(this.reviewed(), title, tags, destinationOverride);
  }

  /** Snapshot, release at once, and save on; never fails. */
  saveInBackground(title: string, tags: string[] = [], destinationOverride: SaveDestination | null = null): void {
    if (statusNow() !== 'reviewing') return this.refuse('save');
    this.handOver.saveInBackground(this.reviewed(), title, tags, destinationOverride);
  }

  /** Waits for the background saves, and for the removals of discarded recordings from disk. */
  async flushPendingSaves(): Promise<void> {
    await Promise.all([this.handOver.flush(), this.review.removalsSettled()]);
  }

  /** The user signed out: a recording still capturing ends, and one in review is saved for its
   *  owner (it waits on this device until they sign in again), never dropped. */
  async endForSignOut(): Promise<void> {
    if (statusNow() === 'connecting' || statusNow() === 'recording' || statusNow() === 'paused') await this.finishCapture();
    while (statusNow() === 'stopping') await sleep(EXIT_STATUS_POLL_MS);
    if (statusNow() === 'reviewing') this.saveInBackground(defaultRecordingTitle());
  }

  // ---- timers, notifications, session ----

  private elapsedSeconds(until = Date.now()): number {
    return Math.max(0, Math.floor((until - this.startedAt) / 1000));
  }

  /** The duration every second (paused time left out) and the level meter every 80 ms. */
  private startCaptureTimers(session: RecordingSession): void {
    session.durationTimer.start(() => {
      store().setDuration(this.elapsedSeconds());
      this.limit.check();
    }, DURATION_TICK_MS);
    session.levelTimer.start(() => store().pushAudioLevel(session.latestLevel), LEVEL_TICK_MS);
  }

  private async showMainWindow(): Promise<void> {
    try {
      await this.deps.showMainWindow();
    } catch (err) {
      console.error('[recording] could not bring the main window forward:', err);
    }
  }

  /** A desktop notification; a failure is logged and otherwise ignored. */
  notify(title: string, body: string): void {
    void Promise.resolve()
      .then(() => this.deps.showNotification(title, body))
      .catch((err) => console.error('[recording] notification failed:', err));
  }

  /** Ends the session for good: whatever it still runs drops its result. */
  private clearSession(): void {
    this.replaceSession(new RecordingSession());
  }

  private replaceSession(next: RecordingSession): void {
    this.session.stopTimers();
    this.session = next;
  }
}
