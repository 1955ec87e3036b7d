// Asking the server, with growing pauses, whether the organisation's storage has been chosen.
export interface ReadResult {
  ok: boolean;
  setupRequired?: boolean;
}

export type PollOutcome = 'lifted' | 'needsChoice' | 'networkError' | 'cancelled';

export const DEFAULT_POLL_DELAYS_MS = [0, 1_000, 2_000, 4_000, 8_000, 15_000] as const;

export interface PollOptions {
  read: () => Promise<ReadResult>;
  onRead?: (result: ReadResult) => void | Promise<void>;
  isCancelled: () => boolean;
  delays?: readonly number[];
  sleep?: (ms: number) => Promise<void>;
}

const timerSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function pollStorageSetup({
  read,
  onRead,
  isCancelled,
  delays = DEFAULT_POLL_DELAYS_MS,
  sleep = timerSleep,
}: PollOptions): Promise<PollOutcome> {
  let last: ReadResult | null = null;
  for (const d of delays) {
    if (isCancelled()) return 'cancelled';
    if (d > 0) {
      await sleep(d);
      if (isCancelled()) return 'cancelled';
    }
    let result: ReadResult;
    try {
      result = await read();
    } catch {
      result = { ok: false };
    }
    if (isCancelled()) return 'cancelled';
    last = result;
    try {
      await onRead?.(result);
    } catch {
      /* a failing observer does not change the poll */
    }
    if (result.ok && !result.setupRequired) return 'lifted';
  }
  if (isCancelled()) return 'cancelled';
  return last?.ok ? 'needsChoice' : 'networkError';
}

/** Runs one poll at a time: a start while one runs joins it (its options are not used). */
export class SingleFlight {
  private running: Promise<PollOutcome> | null = null;

  start(options: PollOptions): Promise<PollOutcome> {
    if (this.running) return this.running;
    const run = pollStorageSetup(options).finally(() => {
      if (this.running === run) this.running = null;
    });
    this.running = run;
    return run;
  }
}
