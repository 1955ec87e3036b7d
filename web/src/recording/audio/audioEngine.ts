// The page-side half of the recorder: the microphone through an audio worklet at 16 kHz, mixed
// with the system audio that the native capture streams in 100 ms chunks, cut into 100 ms frames
// of 16-bit PCM, with a level for the meter. Also the one WAV writer of the page.
import { Channel, invoke } from '../../shell';

export const SAMPLE_RATE = 16_000;
export const CHUNK_SAMPLES = 1_600;
export const SYSTEM_AUDIO_GAIN = 0.7;
export const SYSTEM_AUDIO_BACKLOG_SAMPLES = SAMPLE_RATE / 2;
const SOFT_CLIP_KNEE = 0.8;
const LEVEL_GAIN = 6;
export const WORKLET_URL = '/pcm-worklet-processor.js';
export const WORKLET_NAME = 'pcm-worklet-processor';

/** Below the knee the mix passes unchanged; above it, it bends smoothly toward (never to) 1. */
export function softClip(x: number): number {
  const mag = Math.abs(x);
  if (mag <= SOFT_CLIP_KNEE) return x;
  const bent = SOFT_CLIP_KNEE + (1 - SOFT_CLIP_KNEE) * Math.tanh((mag - SOFT_CLIP_KNEE) / (1 - SOFT_CLIP_KNEE));
  return Math.sign(x) * bent;
}

/** RMS times 6, clamped to [0, 1]. */
export function audioLevel(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  const level = Math.sqrt(sum / samples.length) * LEVEL_GAIN;
  return Math.min(1, Math.max(0, level));
}

/** Clamps to [-1, 1] and scales asymmetrically; the typed array truncates toward zero. */
export function toPcm16(samples: ArrayLike<number>): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    out[i] = s < 0 ? s * 32_768 : s * 32_767;
  }
  return out;
}

/** A channel message from the native capture: little-endian 32-bit floats, no header. */
export function decodeSystemAudioChunk(message: unknown): Float32Array {
  let bytes: Uint8Array;
  if (message instanceof ArrayBuffer) bytes = new Uint8Array(message);
  else if (ArrayBuffer.isView(message)) bytes = new Uint8Array(message.buffer, message.byteOffset, message.byteLength);
  else if (Array.isArray(message)) bytes = Uint8Array.from(message as number[]);
  else return new Float32Array(0);
  const usable = bytes.byteLength - (bytes.byteLength % 4);
  // Copy into an aligned buffer of our own; the message may sit at any offset.
  const aligned = new Uint8Array(usable);
  aligned.set(bytes.subarray(0, usable));
  return new Float32Array(aligned.buffer);
}

const WAV_HEADER_BYTES = 44;
const MAX_WAV_RIFF_SIZE = 0xffff_ffff;

/** The 44-byte header of a WAV file of `samples` 16-bit mono samples. */
function wavHeader(samples: number, sampleRate: number): Uint8Array {
  // The header's sizes are 32-bit: a longer file would carry wrapped, wrong sizes.
  if (36 + 2 * samples > MAX_WAV_RIFF_SIZE) throw new RangeError(`a WAV file cannot hold ${samples} samples`);
  const out = new Uint8Array(WAV_HEADER_BYTES);
  const view = new DataView(out.buffer);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i++) out[offset + i] = text.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + 2 * samples, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, 2 * samples, true);
  return out;
}

const sampleCount = (chunks: readonly Int16Array[]) => chunks.reduce((n, c) => n + c.length, 0);

/** The WAV file as pieces: the 44-byte header, then views of the chunks' samples (nothing is
 *  copied; written one after the other they are the file). */
export function wavPieces(chunks: readonly Int16Array[], sampleRate = SAMPLE_RATE): Uint8Array[] {
  // Samples are little-endian on every platform we run on, as the file wants them.
  return [wavHeader(sampleCount(chunks), sampleRate), ...chunks.map((c) => new Uint8Array(c.buffer, c.byteOffset, c.byteLength))];
}

/** The WAV file's bytes: one 44-byte header, then the chunks' samples in order. */
export function encodeWavBytes(chunks: readonly Int16Array[], sampleRate = SAMPLE_RATE): Uint8Array {
  const pieces = wavPieces(chunks, sampleRate);
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.byteLength, 0));
  let offset = 0;
  for (const p of pieces) {
    out.set(p, offset);
    offset += p.byteLength;
  }
  return out;
}

/** The same file as a Blob made of a Blob per chunk: the engine copies each part it is given, and
 *  one part at a time bounds that copy by a chunk's size, where parts given together are first
 *  joined into one copy of the whole file (an hour of audio is 115 MB). */
export function encodeWav(chunks: readonly Int16Array[], sampleRate = SAMPLE_RATE): Blob {
  const [header, ...samples] = wavPieces(chunks, sampleRate);
  return new Blob([header as BlobPart, ...samples.map((s) => new Blob([s as BlobPart]))], { type: 'audio/wav' });
}

/**
 * Holds system audio until microphone samples arrive to be mixed with it. Holds at most half a
 * second: older system audio is dropped rather than delaying the mix.
 */
export class SystemAudioMixer {
  private queue: Float32Array[] = [];
  private queued = 0;
  private headOffset = 0;
  private session = 0;
  private channel: Channel<unknown> | null = null;

  get queuedSamples(): number {
    return this.queued;
  }

  start(): void {
    const session = ++this.session;
    this.clear();
    this.channel?.close();
    const channel = new Channel<unknown>((message) => {
      if (this.session !== session) return;
      this.push(decodeSystemAudioChunk(message));
    });
    this.channel = channel;
    invoke<number>('system_audio_start', { onChunk: channel }).then(
      (rate) => {
        // Replaced or stopped while it was opening: the native side has ended it already (starts
        // and stops take effect in the order they were sent), and one more stop from here would
        // end the newer capture.
        if (this.session !== session) return;
        console.info(`[recording] system audio captured (device ${rate} Hz)`);
      },
      (err) => {
        if (this.session === session) console.warn('[recording] system audio unavailable — recording the microphone only:', err);
      },
    );
  }

  stop(): void {
    this.session++;
    this.clear();
    this.channel?.close();
    this.channel = null;
    invoke('system_audio_stop').catch(() => {});
  }

  clear(): void {
    this.queue = [];
    this.queued = 0;
    this.headOffset = 0;
  }

  push(samples: Float32Array): void {
    if (samples.length === 0) return;
    this.queue.push(samples);
    this.queued += samples.length;
    while (this.queued > SYSTEM_AUDIO_BACKLOG_SAMPLES && this.queue.length > 0) {
      const head = this.queue[0];
      const drop = Math.min(head.length - this.headOffset, this.queued - SYSTEM_AUDIO_BACKLOG_SAMPLES);
      this.headOffset += drop;
      this.queued -= drop;
      if (this.headOffset >= head.length) {
        this.queue.shift();
        this.headOffset = 0;
      }
    }
  }

  /** Exactly `count` samples; what is missing is silence (system audio is never waited for). */
  take(count: number): Float32Array {
    const out = new Float32Array(count);
    let filled = 0;
    while (filled < count && this.queue.length > 0) {
      const head = this.queue[0];
      const n = Math.min(head.length - this.headOffset, count - filled);
      out.set(head.subarray(this.headOffset, this.headOffset + n), filled);
      filled += n;
      this.headOffset += n;
      this.queued -= n;
      if (this.headOffset >= head.length) {
        this.queue.shift();
        this.headOffset = 0;
      }
    }
    return out;
  }

  discard(count: number): void {
    this.take(count);
  }

  mixInto(mic: Float32Array): Float32Array {
    const sys = this.take(mic.length);
    const out = new Float32Array(mic.length);
    for (let i = 0; i < mic.length; i++) out[i] = softClip(mic[i] + sys[i] * SYSTEM_AUDIO_GAIN);
    return out;
  }
}

/** What the engine needs of the web platform; tests hand in a fake. */
export interface AudioHost {
  /** The permission state of the microphone; may fail (the failure is ignored). */
  queryMicrophonePermission(): Promise<PermissionState>;
  getUserMedia(): Promise<MediaStream>;
  createContext(sampleRate: number): AudioContext;
  createWorkletNode(context: AudioContext, name: string): AudioWorkletNode;
}

export const browserAudioHost: AudioHost = {
  async queryMicrophonePermission() {
    const status = await navigator.permissions.query({ name: 'microphone' as PermissionName });
    return status.state;
  },
  getUserMedia: () => navigator.mediaDevices.getUserMedia({ audio: true }),
  createContext: (sampleRate) => new AudioContext({ sampleRate }),
  createWorkletNode: (context, name) => new AudioWorkletNode(context, name),
};

export type FrameHandler = (frame: Int16Array) => void;
export type LevelHandler = (level: number) => void;

/** What the recorder controller needs of an audio engine (the real one is `MicrophoneCapture`). */
export interface AudioEngine {
  permissionState(): Promise<PermissionState>;
  requestAccess(): Promise<void>;
  start(onFrame: FrameHandler, onLevel?: LevelHandler): Promise<void>;
  setMuted(muted: boolean): void;
  stop(): void;
}

/** Raised when `stop` ran while a start or an access request was still on its way. */
export class CaptureStoppedError extends Error {
  constructor() {
    super('the microphone capture was stopped while it was starting');
    this.name = 'CaptureStoppedError';
  }
}

export class MicrophoneCapture {
  private stream: MediaStream | null = null;
  private audioContext: AudioContext | null = null;
  private workletNode: AudioWorkletNode | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private pending: Float32Array[] = [];
  private pendingLength = 0;
  private muted = false;
  private onFrame: FrameHandler | null = null;
  private onLevel: LevelHandler | null = null;
  // Raised by every stop, so that an access request or a start still on its way when the
  // capture is stopped releases what it obtained instead of leaving the microphone open.
  private run = 0;
  readonly system = new SystemAudioMixer();

  constructor(private readonly host: AudioHost = browserAudioHost) {}

  get running(): boolean {
    return this.audioContext !== null;
  }

  /** The platform's permission state for the microphone; fails where it cannot be asked. */
  permissionState(): Promise<PermissionState> {
    return this.host.queryMicrophonePermission();
  }

  get contextState(): AudioContextState | null {
    return this.audioContext?.state ?? null;
  }

  get hasStream(): boolean {
    return this.stream !== null;
  }

  async requestAccess(): Promise<void> {
    const run = this.run;
    let state: PermissionState | null = null;
    try {
      state = await this.host.queryMicrophonePermission();
    } catch {
      // A platform without the query simply asks for the stream.
    }
    if (state === 'denied') throw new DOMException('Microphone permission is denied', 'NotAllowedError');
    let stream: MediaStream;
    try {
      stream = await this.host.getUserMedia();
    } catch (err) {
      // Asked with no constraint but "audio", an engine that reports "overconstrained" (WebKitGTK
      // does so when there is no input device at all) means that no microphone exists.
      if ((err as { name?: unknown } | null)?.name === 'OverconstrainedError') {
        throw new DOMException('No microphone was found', 'NotFoundError');
      }
      throw err;
    }
    if (run !== this.run) {
      stopTracks(stream);
      throw new CaptureStoppedError();
    }
    if (this.stream && this.stream !== stream) stopTracks(this.stream);
    this.stream = stream;
  }

  async start(onFrame: FrameHandler, onLevel?: LevelHandler): Promise<void> {
    if (!this.stream) await this.requestAccess();
    const run = this.run;
    this.muted = false;
    this.onFrame = onFrame;
    this.onLevel = onLevel ?? null;
    const context = this.host.createContext(SAMPLE_RATE);
    this.audioContext = context;
    try {
      await context.audioWorklet.addModule(WORKLET_URL);
    } catch (err) {
      if (run !== this.run) throw new CaptureStoppedError();
      throw err;
    }
    if (run !== this.run || !this.stream) {
      void context.close().catch(() => {});
      throw new CaptureStoppedError();
    }
    const source = context.createMediaStreamSource(this.stream);
    const node = this.host.createWorkletNode(context, WORKLET_NAME);
    node.port.onmessage = (e: MessageEvent) => this.handleSamples(e.data as Float32Array);
    source.connect(node);
    this.source = source;
    this.workletNode = node;
    // A context made outside a user gesture may start suspended; recording must not wait for one.
    if (context.state === 'suspended') void context.resume().catch(() => {});
    this.system.start();
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
  }

  /** One worklet message: mix, meter, frame. Public for tests; the worklet port calls it. */
  handleSamples(mic: Float32Array): void {
    if (!(mic instanceof Float32Array) || mic.length === 0) return;
    if (this.muted) {
      this.system.discard(mic.length);
      this.onLevel?.(0);
      return;
    }
    const mixed = this.system.mixInto(mic);
    this.onLevel?.(audioLevel(mixed));
    this.pending.push(mixed);
    this.pendingLength += mixed.length;
    while (this.pendingLength >= CHUNK_SAMPLES) {
      const joined = this.pending.length === 1 ? this.pending[0] : concatFloat(this.pending, this.pendingLength);
      const frame = joined.subarray(0, CHUNK_SAMPLES);
      const rest = joined.subarray(CHUNK_SAMPLES);
      this.pending = rest.length > 0 ? [rest] : [];
      this.pendingLength = rest.length;
      this.onFrame?.(toPcm16(frame));
    }
  }

  stop(): void {
    this.run++;
    this.system.stop();
    if (this.workletNode) {
      this.workletNode.port.onmessage = null;
      try {
        this.source?.disconnect();
        this.workletNode.disconnect();
      } catch {
        /* already disconnected */
      }
    }
    if (this.audioContext && this.audioContext.state !== 'closed') void this.audioContext.close().catch(() => {});
    if (this.stream) stopTracks(this.stream);
    this.workletNode = null;
    this.source = null;
    this.audioContext = null;
    this.stream = null;
    this.pending = [];
    this.pendingLength = 0;
    this.muted = false;
    this.onFrame = null;
    this.onLevel = null;
  }
}

function stopTracks(stream: MediaStream): void {
  for (const t of stream.getTracks()) t.stop();
}

function concatFloat(parts: Float32Array[], total: number): Float32Array {
  const out = new Float32Array(total);
  let offset = 0;
  for (const p of parts) {
    out.set(p, offset);
    offset += p.length;
  }
  return out;
}
