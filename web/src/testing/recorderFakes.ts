// Fakes for the recorder's unit tests: a WebSocket whose handshake and traffic the test drives,
// and an audio engine that produces frames on demand.
import type { AudioEngine, FrameHandler, LevelHandler } from '../recording/audio/audioEngine';

type Handler = ((event: never) => void) | null;

export class FakeSocket extends EventTarget {
  static all: FakeSocket[] = [];
  readyState = 0;
  binaryType = 'blob';
  sent: (string | ArrayBufferLike | ArrayBufferView)[] = [];
  onopen: Handler = null;
  onerror: Handler = null;
  onclose: Handler = null;
  onmessage: Handler = null;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {
    super();
    FakeSocket.all.push(this);
  }

  static last(): FakeSocket {
    return FakeSocket.all[FakeSocket.all.length - 1];
  }

  static create = (url: string, protocols: string[]) => new FakeSocket(url, protocols) as unknown as WebSocket;

  get language(): string | null {
    return new URL(this.url).searchParams.get('language');
  }

  get texts(): string[] {
    return this.sent.filter((m): m is string => typeof m === 'string');
  }

  get binaries(): (ArrayBufferLike | ArrayBufferView)[] {
    return this.sent.filter((m) => typeof m !== 'string');
  }

  send(data: string | ArrayBufferLike | ArrayBufferView): void {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(data);
  }

  private fire(type: string, init: Record<string, unknown> = {}): void {
    const event = Object.assign(new Event(type), init);
    const handler = (this as unknown as Record<string, ((e: Event) => void) | null>)[`on${type}`];
    handler?.(event);
    this.dispatchEvent(event);
  }

  open(): void {
    this.readyState = 1;
    this.fire('open');
  }

  error(): void {
    this.fire('error');
  }

  /** The peer ends the connection (or refuses it before it opened). */
  drop(code = 1006, reason = ''): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.fire('close', { code, reason });
  }

  close(): void {
    this.drop(1005, '');
  }

  message(payload: unknown): void {
    if (this.readyState !== 1) return;
    this.fire('message', { data: typeof payload === 'string' ? payload : JSON.stringify(payload) });
  }
}

export function finalResult(text: string, start?: number, duration?: number) {
  return { channel: { alternatives: [{ transcript: text }] }, is_final: true, start, duration };
}

export function interimResult(text: string) {
  return { channel: { alternatives: [{ transcript: text }] }, is_final: false };
}

export class FakeEngine implements AudioEngine {
  permission: PermissionState = 'granted';
  accessError: unknown = null;
  startError: unknown = null;
  muted = false;
  running = false;
  stops = 0;
  private onFrame: FrameHandler | null = null;
  private onLevel: LevelHandler | null = null;

  async permissionState() {
    return this.permission;
  }

  async requestAccess() {
    if (this.accessError) throw this.accessError;
  }

  async start(onFrame: FrameHandler, onLevel?: LevelHandler) {
    if (!this.running) await this.requestAccess();
    if (this.startError) throw this.startError;
    this.onFrame = onFrame;
    this.onLevel = onLevel ?? null;
    this.running = true;
    this.muted = false;
  }

  setMuted(muted: boolean) {
    this.muted = muted;
  }

  stop() {
    this.running = false;
    this.onFrame = null;
    this.stops++;
  }

  /** n frames of 100 ms at a constant sample value, as the engine delivers them while unmuted. */
  frames(n: number, value = 1000): void {
    for (let i = 0; i < n; i++) {
      if (!this.running || this.muted) return;
      this.onLevel?.(0.5);
      this.onFrame?.(new Int16Array(1600).fill(value));
    }
  }
}
