// An audio engine for the test build's benchmark: frames on demand, as fast as asked, with no
// microphone. It stands in for `MicrophoneCapture` behind the controller's `mic` argument.
import type { FrameHandler, LevelHandler } from './audioEngine';
import type { AudioEngine } from './controller';

const FRAME_SAMPLES = 1_600;

export class ScriptedEngine implements AudioEngine {
  private onFrame: FrameHandler | null = null;
  private muted = false;

  async permissionState(): Promise<PermissionState> {
    return 'granted';
  }
  async requestAccess(): Promise<void> {}
  async start(onFrame: FrameHandler, onLevel?: LevelHandler): Promise<void> {
    this.onFrame = onFrame;
    onLevel?.(0.5);
  }
  setMuted(muted: boolean): void {
    this.muted = muted;
  }
  stop(): void {
    this.onFrame = null;
  }

  /** Delivers `n` frames of 100 ms (a 440 Hz tone) at once; answers how many were taken. */
  feed(n: number): number {
    let given = 0;
    for (; given < n && this.onFrame && !this.muted; given++) {
      const frame = new Int16Array(FRAME_SAMPLES);
      for (let i = 0; i < FRAME_SAMPLES; i++) frame[i] = Math.round(8_000 * Math.sin((2 * Math.PI * 440 * i) / 16_000));
      this.onFrame(frame);
    }
    return given;
  }
}
