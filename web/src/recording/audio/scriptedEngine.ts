// An audio engine for the test build's long runs: frames on demand, as fast as asked, with no
// microphone. It stands in for `MicrophoneCapture` behind the controller's `mic` argument.
import type { AudioEngine, FrameHandler, LevelHandler } from './audioEngine';

const FRAME_SAMPLES = 1_600;

/** A 440 Hz tone, the same in every frame but for the stamp. */
const TONE = Int16Array.from({ length: FRAME_SAMPLES }, (_, i) => Math.round(8_000 * Math.sin((2 * Math.PI * 440 * i) / 16_000)));

export class ScriptedEngine implements AudioEngine {
  private onFrame: FrameHandler | null = null;
  private muted = false;
  private fed = 0;

  async permissionState(): Promise<PermissionState> {
    return 'granted';
  }
  async requestAccess(): Promise<void> {}
  async start(onFrame: FrameHandler, onLevel?: LevelHandler): Promise<void> {
    this.onFrame = onFrame;
    this.fed = 0;
    onLevel?.(0.5);
  }
  setMuted(muted: boolean): void {
    this.muted = muted;
  }
  stop(): void {
    this.onFrame = null;
  }

  /** Delivers `n` frames of 100 ms at once; answers how many were taken. Each frame carries its
   *  number since the start in its first two samples (low 15 bits, then the next 15), so that a
   *  recording can be checked frame by frame for frames lost, doubled or out of order. */
  feed(n: number): number {
    let given = 0;
    for (; given < n && this.onFrame && !this.muted; given++) {
      const frame = TONE.slice();
      frame[0] = this.fed & 0x7fff;
      frame[1] = (this.fed >> 15) & 0x7fff;
      this.fed++;
      this.onFrame(frame);
    }
    return given;
  }
}
