// A repeating timer that is either running or not: starting it again replaces the running one.
export class Repeater {
  private timer: ReturnType<typeof setInterval> | null = null;

  start(tick: () => void, intervalMs: number): void {
    this.stop();
    this.timer = setInterval(tick, intervalMs);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}
