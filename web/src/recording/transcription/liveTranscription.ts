// The page's side of the streaming speech-to-text protocol: the endpoint and its query, the
// language candidates, opening one socket with a time-out, reading results and the unsent ranges.
// The recorder controller holds the socket and decides when to use these.
import type { SampleRange } from '../audio/recordedAudio';
import type { TranscriptSegment } from '../state/recordingStore';

export const LIVE_UNAVAILABLE_NOTICE =
  'Live transcript is unavailable right now. Recording continues — the audio will still be saved.';
export const LANGUAGE_FALLBACK_NOTICE =
  "Live transcript is running in multi-language mode — the selected language wasn't available.";
export const CONNECTION_LOST_NOTICE =
  'Live transcript connection lost. Recording continues — the rest will be transcribed on this device when you stop.';

export const OPEN_TIMEOUT_MS = 10_000;
export const KEEP_ALIVE_INTERVAL_MS = 8_000;
export const CLOSE_STREAM_WAIT_MS = 2_500;
export const KEEP_ALIVE_MESSAGE = JSON.stringify({ type: 'KeepAlive' });
export const CLOSE_STREAM_MESSAGE = JSON.stringify({ type: 'CloseStream' });
export const MULTI_LANGUAGE = 'multi';

export function buildStreamingUrl(languageCode: string, baseUrl: string): string {
  const query = new URLSearchParams([
    ['model', 'nova-3'],
    ['language', languageCode],
    ['punctuate', 'true'],
    ['smart_format', 'true'],
    ['interim_results', 'true'],
    ['vad_events', 'false'],
    ['endpointing', '10'],
    ['encoding', 'linear16'],
    ['sample_rate', '16000'],
    ['channels', '1'],
  ]);
  return `${baseUrl}?${query.toString()}`;
}

/** English and the multi-language mode are tried alone; any other code falls back to "multi". */
export function languageCandidates(code: string): string[] {
  if (code === MULTI_LANGUAGE || code.startsWith('en')) return [code];
  return [code, MULTI_LANGUAGE];
}

/** Records [start, end) as not sent, extending the last range when it ends exactly at start. */
export function markUnsentRange(ranges: SampleRange[], start: number, end: number): void {
  const last = ranges[ranges.length - 1];
  if (last && last.end === start) last.end = end;
  else ranges.push({ start, end });
}

export type StreamingResult = { final: true; text: string; segment: TranscriptSegment } | { final: false; text: string };

/**
 * Reads one message of the service. `offsetSeconds` is the audio that was already recorded when
 * this socket opened: the service counts from its own first frame, the recording from the start.
 */
export function parseStreamingResult(data: unknown, offsetSeconds = 0): StreamingResult | null {
  if (typeof data !== 'string') return null;
  let msg: unknown;
  try {
    msg = JSON.parse(data);
  } catch {
    return null;
  }
  if (!msg || typeof msg !== 'object') return null;
  const m = msg as { channel?: { alternatives?: { transcript?: unknown }[] }; is_final?: unknown; start?: unknown; duration?: unknown };
  const transcript = m.channel?.alternatives?.[0]?.transcript;
  if (typeof transcript !== 'string' || transcript === '') return null;
  if (m.is_final !== true) return { final: false, text: transcript };
  const segment: TranscriptSegment = { text: transcript };
  if (typeof m.start === 'number') {
    segment.start = m.start + offsetSeconds;
    if (typeof m.duration === 'number') segment.end = m.start + m.duration + offsetSeconds;
  }
  return { final: true, text: transcript, segment };
}

export interface OpenSocketOptions {
  timeoutMs?: number;
  /** Makes the socket; the page's WebSocket unless a test hands in another. */
  create?: (url: string, protocols: string[]) => WebSocket;
}

/**
 * Opens one socket with the key as the second sub-protocol (never in the URL). Resolves with the
 * open socket; rejects with one of three texts. Only the first outcome counts.
 */
export function openSocket(url: string, key: string, options: OpenSocketOptions = {}): Promise<WebSocket> {
  const create = options.create ?? ((u: string, p: string[]) => new WebSocket(u, p));
  const timeoutMs = options.timeoutMs ?? OPEN_TIMEOUT_MS;
  return new Promise((resolve, reject) => {
    let settled = false;
    let socket: WebSocket;
    try {
      socket = create(url, ['bearer', key]);
    } catch (err) {
      console.error('[recording] deepgram handshake error:', err);
      reject(new Error('websocket connection failed'));
      return;
    }
    socket.binaryType = 'arraybuffer';
    const settle = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      socket.onopen = null;
      socket.onerror = null;
      socket.onclose = null;
      fn();
    };
    const timer = setTimeout(() => {
      settle(() => {
        try {
          socket.close();
        } catch {
          /* already closing */
        }
        reject(new Error('timed out connecting to the transcription service'));
      });
    }, timeoutMs);
    socket.onopen = () => settle(() => resolve(socket));
    socket.onerror = (event) =>
      settle(() => {
        console.error('[recording] deepgram handshake error:', event);
        reject(new Error('websocket connection failed'));
      });
    socket.onclose = (event) =>
      settle(() => {
        console.error(`[recording] deepgram handshake closed: code=${event.code} reason=${event.reason}`);
        const detail = event.reason ? `${event.code}: ${event.reason}` : `${event.code}`;
        reject(new Error(`The transcription service refused the connection (code ${detail})`));
      });
  });
}
