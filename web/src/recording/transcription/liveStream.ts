// A session's live stream to the speech-to-text service: its language, the open socket and the
// results it brings, the keep-alive while paused, and the sample ranges that did not reach the
// service (transcribed on the device at stop). The controller decides when to open, replace and
// close it.
import { Repeater } from '../../lib/repeater';
import type { SampleRange } from '../audio/recordedAudio';
import { useRecordingStore } from '../state/recordingStore';
import {
  buildStreamingUrl,
  CLOSE_STREAM_MESSAGE,
  CLOSE_STREAM_WAIT_MS,
  KEEP_ALIVE_INTERVAL_MS,
  KEEP_ALIVE_MESSAGE,
  LANGUAGE_FALLBACK_NOTICE,
  languageCandidates,
  LIVE_UNAVAILABLE_NOTICE,
  markUnsentRange,
  MULTI_LANGUAGE,
  openSocket,
  parseStreamingResult,
} from './liveTranscription';

const WS_OPEN = 1;
const SAMPLE_RATE = 16_000;

export interface ConnectOptions {
  /** The service's socket address, without the query. */
  url: string;
  /** The WebSocket maker (tests hand in a fake). */
  create?: (url: string, protocols: string[]) => WebSocket;
  /** False once the session ended: the outcome then changes nothing but is still answered. */
  valid: () => boolean;
}

const store = () => useRecordingStore.getState();

export class LiveStream {
  /** The language code the socket is opened with; the fallback to "multi" sticks. */
  languageCode = MULTI_LANGUAGE;
  private socket: WebSocket | null = null;
  private readonly keepAlive = new Repeater();
  private readonly unsent: SampleRange[] = [];

  get isOpen(): boolean {
    return !!this.socket && this.socket.readyState === WS_OPEN;
  }

  /** Whether `socket` is this stream's socket. */
  holds(socket: WebSocket): boolean {
    return this.socket === socket;
  }

  /** Ranges of recorded samples that never reached the service, in order. */
  unsentRanges(): SampleRange[] {
    return this.unsent.map((r) => ({ ...r }));
  }

  /** Tries the language candidates in order; null (with the notice) when none opens. */
  async connect(key: string, { url, create, valid }: ConnectOptions): Promise<WebSocket | null> {
    const candidates = languageCandidates(this.languageCode);
    for (let i = 0; i < candidates.length; i++) {
      const code = candidates[i];
      try {
        const socket = await openSocket(buildStreamingUrl(code, url), key, { create });
        if (valid()) {
          this.languageCode = code;
          if (i > 0) store().setTranscriptNotice(LANGUAGE_FALLBACK_NOTICE);
        }
        return socket;
      } catch (err) {
        console.error(`[recording] deepgram websocket failed to open (language=${code}):`, err);
        if (!valid()) return null;
      }
    }
    if (valid()) store().setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
    return null;
  }

  /**
   * Makes `socket` the stream's socket (an older one is only forgotten); its results go to the
   * store. The service times its results from the first frame it receives, so they are shifted
   * by the audio recorded before this socket opened. `onDrop` hears the close of this socket
   * while it is the stream's.
   */
  use(socket: WebSocket, recordedSamples: number, onDrop: () => void): void {
    const offsetSeconds = recordedSamples / SAMPLE_RATE;
    this.socket = socket;
    socket.onmessage = (event) => {
      const result = parseStreamingResult(event.data, offsetSeconds);
      if (!result) return;
      if (result.final) store().appendFinal(result.text, result.segment);
      else store().setInterim(result.text);
    };
    socket.onerror = (event) => console.error('[recording] deepgram socket error:', event);
    socket.onclose = (event) => {
      console.warn(`[recording] deepgram socket closed: code=${event.code} reason=${event.reason}`);
      if (this.socket === socket) onDrop();
    };
  }

  /** Forgets the socket without closing it (a reconnect that found none). */
  forget(): void {
    this.socket = null;
  }

  /** Sends a frame at once, or remembers its samples as unsent; nothing is queued. */
  send(frame: Int16Array, range: SampleRange): void {
    const socket = this.socket;
    // The view itself: asking a typed array for its buffer makes the engine build a separate
    // buffer object for each of the recording's frames.
    if (socket && socket.readyState === WS_OPEN) socket.send(frame);
    else markUnsentRange(this.unsent, range.start, range.end);
  }

  /** While paused: a keep-alive message every 8 s keeps the open socket from timing out. */
  startKeepAlive(): void {
    this.keepAlive.start(() => {
      if (this.socket && this.socket.readyState === WS_OPEN) this.socket.send(KEEP_ALIVE_MESSAGE);
    }, KEEP_ALIVE_INTERVAL_MS);
  }

  stopKeepAlive(): void {
    this.keepAlive.stop();
  }

  /** Closes at once; the service's last results are not waited for. */
  closeNow(): void {
    const socket = this.socket;
    if (!socket) return;
    socket.onmessage = null;
    closeQuietly(socket);
  }

  /** "CloseStream", then the close or 2.5 s, whichever comes first; results meanwhile are kept. */
  async closeGracefully(): Promise<void> {
    const socket = this.socket;
    if (!socket) return;
    if (socket.readyState === WS_OPEN) {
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
}

export function closeQuietly(socket: WebSocket): void {
  try {
    socket.close();
  } catch {
    /* already closed */
  }
}
