// The recording session engine of the main window: start, pause, resume, the end of capture,
// discard and the exit path, the live socket and the on-device transcription around it, and the
// hand-over of a finished session to the save pipeline. It owns the session's audio until then.
import { encodeWav, encodeWavBytes, MicrophoneCapture, type FrameHandler, type LevelHandler } from './audioEngine';
import {
  buildStreamingUrl,
  CLOSE_STREAM_MESSAGE,
  CLOSE_STREAM_WAIT_MS,
  CONNECTION_LOST_NOTICE,
  KEEP_ALIVE_INTERVAL_MS,
  KEEP_ALIVE_MESSAGE,
  LANGUAGE_FALLBACK_NOTICE,
  languageCandidates,
  LIVE_UNAVAILABLE_NOTICE,
  markUnsentRange,
  MULTI_LANGUAGE,
  openSocket,
  parseStreamingResult,
  type SampleRange,
} from './liveTranscription';
import {
  GAP_MIN_SAMPLES,
  mergeOfflineSegments,
  OFFLINE_FALLBACK_NOTICE,
  OFFLINE_LIVE_PASS_INTERVAL_MS,
  OFFLINE_LIVE_PASS_MIN_SAMPLES,
  OFFLINE_TRANSCRIPTION_PROMPT,
  processingText,
  splitRangeAtQuietPoints,
  transcribeOffline,
  warmUpOfflineTranscription,
} from './offlineTranscription';
import type { RecorderDeps, SaveJob } from './recorderDeps';
import { useRecordingStore, type RecordingStatus, type TranscriptSegment } from './recordingStore';

export const NO_MICROPHONE_TEXT = 'No microphone was found. Connect one and try again.';
export const MIC_BLOCKED_TEXT = 'Microphone access is blocked. Allow microphone access for desktop apps, then try again.';
export const SAVE_UNAVAILABLE_TEXT =
  "Saving isn't available in this version yet. The recording stays here until you discard it.";
const DURATION_TICK_MS = 1_000;
const LEVEL_TICK_MS = 80;
const EXIT_STATUS_POLL_MS = 200;
const SAMPLE_RATE = 16_000;
const WS_OPEN = 1;

export class MicPermissionError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'MicPermissionError';
  }
}

/** What the controller needs of the audio engine (the real one is `MicrophoneCapture`). */
export interface AudioEngine {
  permissionState(): Promise<PermissionState>;
  requestAccess(): Promise<void>;
  start(onFrame: FrameHandler, onLevel?: LevelHandler): Promise<void>;
  setMuted(muted: boolean): void;
  stop(): void;
}

/** "Meeting - " and the local date and time, e.g. "Meeting - Dec 14, 7:05 PM" in US English. */
export function defaultRecordingTitle(date: Date = new Date(), locale?: string): string {
  return `Meeting - ${date.toLocaleString(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' })}`;
}

type Timer = ReturnType<typeof setInterval>;

function isOpen(socket: WebSocket | null): socket is WebSocket {
  return !!socket && socket.readyState === WS_OPEN;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export class RecordingController {
  socket: WebSocket | null = null;
  recordedChunks: Int16Array[] = [];
  recordedSamples = 0;
  unsentRanges: SampleRange[] = [];
  offlineMode = false;
  offlineLiveTimer: Timer | null = null;
  offlineLiveCursor = 0;
  offlineLivePass: Promise<void> | null = null;
  offlineLiveSegments = new Set<TranscriptSegment>();
  meetingId: string | null = null;
  durationTimer: Timer | null = null;
  levelTimer: Timer | null = null;
  keepAliveTimer: Timer | null = null;
  resuming = false;
  generation = 0;
  languageCode = MULTI_LANGUAGE;
  latestLevel = 0;
  startedAt = 0;
  pausedAt = 0;
  pendingDurationSeconds = 0;
  stopping = false;
  readonly pendingSaves = new Set<Promise<void>>();
  cachedWav: Blob | null = null;

  constructor(
    private readonly deps: RecorderDeps,
    readonly mic: AudioEngine = new MicrophoneCapture(),
  ) {}

  private get store() {
    return useRecordingStore.getState();
  }

  private statusNow(): RecordingStatus {
    return useRecordingStore.getState().status;
  }

  private refuse(action: string): void {
    console.warn(`[recording] ${action} ignored while the status is "${this.statusNow()}"`);
  }

  // ---- start ----

  async start(): Promise<void> {
    if (this.statusNow() !== 'idle') return this.refuse('start');
    this.store.reset();
    const { user, token } = this.deps.session();
    if (this.deps.needsStorageSetup(user, token) || !token) {
      void this.showMainWindow();
      return;
    }
    this.store.setStatus('connecting');
    // Everything below re-checks this: a discard or an exit that ends the session while start
    // waits makes start leave quietly, releasing only what it alone holds.
    const generation = this.generation;
    const stale = () => generation !== this.generation;
    let opened: WebSocket | null = null;
    try {
      this.meetingId = crypto.randomUUID();
      this.languageCode = this.deps.toStreamingLanguageCode(this.deps.languageName());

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
        this.store.setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
      }
      if (stale()) return;
      void this.deps.registerStreamingSession(this.meetingId).catch(() => {});

      if (key) {
        opened = await this.connectTranscription(key, generation);
        if (stale()) return;
        if (opened) this.installSocket(opened);
      }
      if (!this.socket) {
        const offline = await this.enableOfflineTranscription(generation);
        if (stale()) return;
        this.offlineMode = offline;
      }

      await this.mic.start(
        (frame) => this.handleFrame(frame),
        (level) => {
          this.latestLevel = level;
        },
      );
      if (stale()) return;

      this.startedAt = Date.now();
      this.pausedAt = 0;
      this.startDurationTimer();
      this.startLevelTimer();
      if (this.offlineMode) this.startOfflineLivePasses();
      this.store.setStatus('recording');
      this.notify('Recording started', this.offlineMode ? 'Offline — transcribing on this device.' : 'Live transcription is active.');
    } catch (err) {
      if (stale()) return;
      console.error('[recording] start failed:', err);
      this.store.setStatus('idle');
      this.store.setError(errorText(err), err instanceof MicPermissionError);
      this.mic.stop();
      this.closeSocketNow();
      this.cleanup();
    } finally {
      // A socket that opened for a session that has ended meanwhile is nobody's.
      if (opened && opened !== this.socket) closeQuietly(opened);
    }
  }

  /** Each recorded frame is kept, then sent or remembered as unsent; it is never queued. */
  private handleFrame(frame: Int16Array): void {
    const first = this.recordedSamples;
    this.recordedSamples += frame.length;
    this.recordedChunks.push(frame);
    const socket = this.socket;
    if (isOpen(socket)) socket.send(frame.buffer);
    else markUnsentRange(this.unsentRanges, first, first + frame.length);
  }

  // ---- the live socket ----

  /** Tries the language candidates in order; null (with the notice) when none opens. */
  async connectTranscription(key: string, generation = this.generation): Promise<WebSocket | null> {
    const candidates = languageCandidates(this.languageCode);
    for (let i = 0; i < candidates.length; i++) {
      const code = candidates[i];
      try {
        const socket = await openSocket(buildStreamingUrl(code, this.deps.streamingUrl()), key, {
          create: this.deps.createSocket,
        });
        if (generation === this.generation) {
          this.languageCode = code;
          if (i > 0) this.store.setTranscriptNotice(LANGUAGE_FALLBACK_NOTICE);
        }
        return socket;
      } catch (err) {
        console.error(`[recording] deepgram websocket failed to open (language=${code}):`, err);
        if (generation !== this.generation) return null;
      }
    }
    if (generation === this.generation) this.store.setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
    return null;
  }

  /**
   * Makes `socket` the session's socket. The service times its results from the first frame it
   * receives, so they are shifted by the audio recorded before this socket opened.
   */
  private installSocket(socket: WebSocket): void {
    const offsetSeconds = this.recordedSamples / SAMPLE_RATE;
    this.socket = socket;
    socket.onmessage = (event) => this.handleMessage(event, offsetSeconds);
    socket.onerror = (event) => console.error('[recording] deepgram socket error:', event);
    socket.onclose = (event) => {
      console.warn(`[recording] deepgram socket closed: code=${event.code} reason=${event.reason}`);
      if (!this.stopping && this.socket === socket && this.statusNow() === 'recording') {
        this.store.setTranscriptNotice(CONNECTION_LOST_NOTICE);
      }
    };
  }

  handleMessage(event: MessageEvent, offsetSeconds = 0): void {
    const result = parseStreamingResult(event.data, offsetSeconds);
    if (!result) return;
    if (result.final) this.store.appendFinal(result.text, result.segment);
    else this.store.setInterim(result.text);
  }

  private closeSocketNow(): void {
    const socket = this.socket;
    if (!socket) return;
    socket.onmessage = null;
    closeQuietly(socket);
  }

  /** "CloseStream", then the close or 2.5 s, whichever comes first; results meanwhile are kept. */
  private async closeLiveStream(): Promise<void> {
    const socket = this.socket;
    if (!socket) return;
    if (isOpen(socket)) {
      socket.send(CLOSE_STREAM_MESSAGE);
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, CLOSE_STREAM_WAIT_MS);
        socket.addEventListener(
          'close',
          () => {
            clearTimeout(timer);
            resolve();
          },
          { once: true },
        );
      });
    }
    closeQuietly(socket);
  }

  // ---- pause and resume ----

  pause(): void {
    if (this.statusNow() !== 'recording') return this.refuse('pause');
    this.mic.setMuted(true);
    this.stopTimer('durationTimer');
    this.stopTimer('levelTimer');
    this.store.pushAudioLevel(0);
    this.pausedAt = Date.now();
    this.store.setStatus('paused');
    this.stopTimer('keepAliveTimer');
    this.keepAliveTimer = setInterval(() => {
      if (isOpen(this.socket)) this.socket.send(KEEP_ALIVE_MESSAGE);
    }, KEEP_ALIVE_INTERVAL_MS);
  }

  async resume(): Promise<void> {
    if (this.resuming) return;
    if (this.statusNow() !== 'paused') return this.refuse('resume');
    this.resuming = true;
    const generation = this.generation;
    const stale = () => generation !== this.generation;
    try {
      this.stopTimer('keepAliveTimer');
      if (!this.offlineMode && !isOpen(this.socket)) {
        try {
          const { key } = await this.deps.getStreamingToken();
          if (stale()) return;
          const socket = await this.connectTranscription(key, generation);
          if (stale()) {
            if (socket) closeQuietly(socket);
            return;
          }
          if (socket) {
            this.installSocket(socket);
            if (this.store.transcriptNotice === CONNECTION_LOST_NOTICE) this.store.setTranscriptNotice(null);
          } else {
            this.socket = null;
          }
        } catch (err) {
          if (stale()) return;
          console.error('[recording] resume: failed to reconnect deepgram socket:', err);
        }
      }
      this.mic.setMuted(false);
      if (this.pausedAt) {
        this.startedAt += Date.now() - this.pausedAt;
        this.pausedAt = 0;
      }
      this.startDurationTimer();
      this.startLevelTimer();
      this.store.setStatus('recording');
    } finally {
      // A session cleared meanwhile has reset the mark already; a newer resume owns it now.
      if (!stale()) this.resuming = false;
    }
  }

  // ---- end of capture ----

  async finishCapture({ forExit = false }: { forExit?: boolean } = {}): Promise<void> {
    if (this.stopping) return;
    this.stopping = true;
    const generation = ++this.generation;
    if (this.statusNow() === 'recording') this.store.setDuration(this.elapsedSeconds());
    else if (this.statusNow() === 'paused' && this.pausedAt) this.store.setDuration(this.elapsedSeconds(this.pausedAt));
    this.stopAllTimers();
    this.mic.stop();
    this.store.setStatus('stopping');

    await this.closeLiveStream();
    if (generation !== this.generation) return;

    try {
      await this.transcribeUncoveredAudio({ tailOnly: forExit }, generation);
    } catch (err) {
      console.error('[recording] offline pass failed — saving with the live transcript:', err);
      this.store.setProcessingMessage(null);
    }
    if (generation !== this.generation) return;

    this.pendingDurationSeconds = this.store.durationSeconds;
    if (this.recordedChunks.length > 0) {
      this.cachedWav = encodeWav(this.recordedChunks);
      this.store.setPreviewUrl(URL.createObjectURL(this.cachedWav));
    }
    this.store.setStatus('reviewing');
    this.stopping = false;
  }

  async stop(): Promise<void> {
    if (this.statusNow() !== 'recording' && this.statusNow() !== 'paused') return this.refuse('stop');
    await this.finishCapture();
    void this.showMainWindow();
    void this.deps.hideFloater().catch((err) => console.error('[floater] hide failed:', err));
  }

  async stopAndAutoSave(): Promise<void> {
    if (this.statusNow() !== 'recording' && this.statusNow() !== 'paused') return this.refuse('stop');
    await this.finishCapture();
    if (this.statusNow() === 'reviewing') this.saveInBackground(defaultRecordingTitle());
  }

  // ---- discard and exit ----

  async discard(): Promise<void> {
    const duration = this.statusNow() === 'reviewing' ? this.pendingDurationSeconds : this.store.durationSeconds;
    this.stopAllTimers();
    this.mic.stop();
    this.closeSocketNow();
    const previewUrl = this.store.previewUrl;
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    this.store.reset();
    this.cleanup();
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
  }

  async saveForExit(): Promise<void> {
    try {
      if (this.statusNow() === 'idle') {
        await this.flushPendingSaves();
        return;
      }
      if (this.statusNow() === 'connecting' || this.statusNow() === 'recording' || this.statusNow() === 'paused') {
        await this.finishCapture({ forExit: true });
      }
      while (this.statusNow() === 'stopping' || this.statusNow() === 'finalizing') await sleep(EXIT_STATUS_POLL_MS);
      if (this.statusNow() === 'reviewing') {
        if (this.deps.runSaveJob) await this.save(defaultRecordingTitle());
        else await this.keepForExit(defaultRecordingTitle());
      }
      await this.flushPendingSaves();
    } catch (err) {
      console.error('[recording] saveForExit failed — exiting anyway:', err);
    }
  }

  // With nowhere to save, the process end must not take the recording with it.
  private async keepForExit(title: string): Promise<void> {
    const job = this.snapshotSave(title);
    if (!job.wav && job.segments.length === 0) return;
    try {
      const folder = await this.deps.keepUnsaved(job);
      console.info('[recording] unsaved recording kept on this device before exit');
      this.notify('Recording kept on this device', `"${title}" is in ${folder}`);
    } catch (err) {
      console.error('[recording] could not keep the unsaved recording:', err);
    }
  }

  // ---- hand-over to the save pipeline ----

  snapshotSave(title: string, tags: string[] = [], destinationOverride: unknown | null = null): SaveJob {
    const wav = this.cachedWav ?? (this.recordedChunks.length > 0 ? encodeWav(this.recordedChunks) : null);
    return {
      title,
      tags: [...tags],
      destinationOverride,
      wav,
      recordingId: this.meetingId ?? crypto.randomUUID(),
      language: this.deps.languageName(),
      segments: this.store.segments.map((s) => ({ ...s })),
      durationSeconds: this.pendingDurationSeconds,
      attachments: this.store.sessionAttachments.map((a) => ({ ...a })),
    };
  }

  releaseSession(): void {
    const previewUrl = this.store.previewUrl;
    if (previewUrl) {
      URL.revokeObjectURL(previewUrl);
      this.store.setPreviewUrl(null);
    }
    this.store.clearSessionAttachments();
    this.store.setStatus('idle');
    this.cleanup();
  }

  /** The foreground save (used at exit): the session is released only once the job succeeded. */
  async save(title: string, tags: string[] = [], destinationOverride: unknown | null = null): Promise<boolean> {
    if (this.statusNow() !== 'reviewing') {
      this.refuse('save');
      return false;
    }
    const run = this.deps.runSaveJob;
    if (!run) {
      this.store.setError(SAVE_UNAVAILABLE_TEXT);
      return false;
    }
    const generation = this.generation;
    this.store.setStatus('finalizing');
    this.notify('Recording stopped', 'Uploading…');
    try {
      const result = await run(this.snapshotSave(title, tags, destinationOverride));
      if (generation === this.generation) this.releaseSession();
      if (result === 'deferred') this.notify('Saved on this device', `"${title}" will sync when you're back online.`);
      return true;
    } catch (err) {
      console.error('[recording] save failed:', err);
      if (generation === this.generation) {
        this.store.setStatus('reviewing');
        this.store.setError(this.deps.errorMessage(err, 'Failed to save recording.'));
      }
      return false;
    }
  }

  /** Snapshot, release at once, and save on; never fails. */
  saveInBackground(title: string, tags: string[] = [], destinationOverride: unknown | null = null): void {
    if (this.statusNow() !== 'reviewing') return this.refuse('save');
    const run = this.deps.runSaveJob;
    if (!run) {
      // Without a save pipeline the session is the only copy of the recording: keep it.
      this.store.setError(SAVE_UNAVAILABLE_TEXT);
      return;
    }
    const job = this.snapshotSave(title, tags, destinationOverride);
    this.releaseSession();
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
        this.store.setSaveFailure({ recordingName: title, message: this.deps.errorMessage(err, 'Failed to save recording.') });
        this.notify("Couldn't save recording", title);
      }
    })();
    this.pendingSaves.add(task);
    void task.finally(() => this.pendingSaves.delete(task));
  }

  async flushPendingSaves(): Promise<void> {
    while (this.pendingSaves.size > 0) {
      const now = [...this.pendingSaves];
      await Promise.allSettled(now);
      for (const t of now) this.pendingSaves.delete(t);
    }
  }

  // ---- on-device transcription ----

  async enableOfflineTranscription(generation = this.generation): Promise<boolean> {
    try {
      await warmUpOfflineTranscription();
      if (generation === this.generation) this.store.setTranscriptNotice(OFFLINE_FALLBACK_NOTICE);
      return true;
    } catch (err) {
      console.error('[recording] offline transcription model unavailable:', err);
      if (generation === this.generation) this.store.setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
      return false;
    }
  }

  /** Views of the recorded frames that lie inside [start, end); nothing is copied. */
  sliceSamples(start: number, end: number): Int16Array[] {
    const parts: Int16Array[] = [];
    let at = 0;
    for (const frame of this.recordedChunks) {
      const frameEnd = at + frame.length;
      if (at >= end) break;
      if (frameEnd > start) parts.push(frame.subarray(Math.max(0, start - at), Math.min(frame.length, end - at)));
      at = frameEnd;
    }
    return parts;
  }

  async transcribeRangeOffline(range: SampleRange): Promise<TranscriptSegment[]> {
    const wav = encodeWavBytes(this.sliceSamples(range.start, range.end));
    const result = await transcribeOffline(wav, { offset: range.start / SAMPLE_RATE, prompt: OFFLINE_TRANSCRIPTION_PROMPT });
    return result.segments;
  }

  startOfflineLivePasses(): void {
    this.stopTimer('offlineLiveTimer');
    this.offlineLiveTimer = setInterval(() => {
      if (this.statusNow() !== 'recording' || this.offlineLivePass) return;
      const from = this.offlineLiveCursor;
      const to = this.recordedSamples;
      if (to - from < OFFLINE_LIVE_PASS_MIN_SAMPLES) return;
      const pass = this.runOfflineLivePass(from, to);
      this.offlineLivePass = pass;
      void pass.finally(() => {
        if (this.offlineLivePass === pass) this.offlineLivePass = null;
      });
    }, OFFLINE_LIVE_PASS_INTERVAL_MS);
  }

  async runOfflineLivePass(from: number, to: number): Promise<void> {
    const generation = this.generation;
    try {
      const segments = await this.transcribeRangeOffline({ start: from, end: to });
      if (generation !== this.generation) return;
      this.offlineLiveCursor = to;
      for (const s of segments) {
        this.offlineLiveSegments.add(s);
        this.store.appendFinal(s.text, s);
      }
    } catch (err) {
      console.warn('[recording] offline live pass failed (will retry next tick):', err);
    }
  }

  /** Transcribes on the device what the live transcript lacks, then merges it in. */
  async transcribeUncoveredAudio({ tailOnly = false }: { tailOnly?: boolean } = {}, generation = this.generation): Promise<void> {
    if (this.offlineLivePass) await this.offlineLivePass.catch(() => {});
    if (generation !== this.generation) return;
    let ranges: SampleRange[];
    if (tailOnly) ranges = this.offlineMode ? [{ start: this.offlineLiveCursor, end: this.recordedSamples }] : [];
    else ranges = this.unsentRanges.map((r) => ({ ...r }));
    ranges = ranges.filter((r) => r.end - r.start >= GAP_MIN_SAMPLES);
    if (ranges.length === 0) return;

    if (!this.offlineMode) {
      try {
        await warmUpOfflineTranscription();
      } catch (err) {
        console.error('[recording] offline model unavailable for the gap after the socket dropped:', err);
        return;
      }
      if (generation !== this.generation) return;
    }

    const pieces = ranges.flatMap((r) => splitRangeAtQuietPoints(r, (a, b) => this.sliceSamples(a, b)));
    const fresh: TranscriptSegment[] = [];
    const failed: SampleRange[] = [];
    for (let i = 0; i < pieces.length; i++) {
      this.store.setProcessingMessage(processingText(i + 1, pieces.length));
      try {
        fresh.push(...(await this.transcribeRangeOffline(pieces[i])));
      } catch (err) {
        failed.push(pieces[i]);
        console.error('[recording] offline pass failed for a piece of the recording:', err);
      }
      if (generation !== this.generation) return;
    }
    this.store.setProcessingMessage(null);

    if (tailOnly) {
      for (const s of fresh) {
        this.offlineLiveSegments.add(s);
        this.store.appendFinal(s.text, s);
      }
      return;
    }
    const merged = mergeOfflineSegments(this.store.segments, fresh, this.offlineLiveSegments, failed);
    this.offlineLiveSegments = new Set();
    this.store.replaceSegments(merged);
  }

  // ---- timers, notifications, session ----

  private elapsedSeconds(until = Date.now()): number {
    return Math.max(0, Math.floor((until - this.startedAt) / 1000));
  }

  private startDurationTimer(): void {
    this.stopTimer('durationTimer');
    this.durationTimer = setInterval(() => this.store.setDuration(this.elapsedSeconds()), DURATION_TICK_MS);
  }

  private startLevelTimer(): void {
    this.stopTimer('levelTimer');
    this.levelTimer = setInterval(() => this.store.pushAudioLevel(this.latestLevel), LEVEL_TICK_MS);
  }

  private stopTimer(name: 'durationTimer' | 'levelTimer' | 'keepAliveTimer' | 'offlineLiveTimer'): void {
    const t = this[name];
    if (t !== null) clearInterval(t);
    this[name] = null;
  }

  private stopAllTimers(): void {
    this.stopTimer('durationTimer');
    this.stopTimer('levelTimer');
    this.stopTimer('keepAliveTimer');
    this.stopTimer('offlineLiveTimer');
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

  cleanup(): void {
    this.generation++;
    this.stopAllTimers();
    this.socket = null;
    this.recordedChunks = [];
    this.recordedSamples = 0;
    this.unsentRanges = [];
    this.offlineMode = false;
    this.offlineLiveCursor = 0;
    this.offlineLivePass = null;
    this.offlineLiveSegments = new Set();
    this.meetingId = null;
    this.resuming = false;
    this.stopping = false;
    this.languageCode = MULTI_LANGUAGE;
    this.latestLevel = 0;
    this.pausedAt = 0;
    this.cachedWav = null;
  }
}

function closeQuietly(socket: WebSocket): void {
  try {
    socket.close();
  } catch {
    /* already closed */
  }
}
