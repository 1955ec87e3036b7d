import { describe, expect, it } from 'vitest';

import { pollStorageSetup, SingleFlight, type ReadResult } from './pollStorageSetup';

/** A clock that only moves when the poll sleeps, so waits are counted exactly. */
function fakeClock() {
  const clock = { now: 0, sleeps: [] as number[] };
  const sleep = async (ms: number) => {
    clock.sleeps.push(ms);
    clock.now += ms;
  };
  return { clock, sleep };
}

function reads(...results: Array<ReadResult | Error>) {
  let i = 0;
  const read = async () => {
    const r = results[Math.min(i++, results.length - 1)];
    if (r instanceof Error) throw r;
    return r;
  };
  return { read, count: () => i };
}

const ok = (setupRequired: boolean): ReadResult => ({ ok: true, setupRequired });
const failed = new Error('offline');

describe('pollStorageSetup', () => {
  it.each<[string, Array<ReadResult | Error>, string, number, number]>([
    ['the first read without the requirement lifts at once', [ok(false)], 'lifted', 1, 0],
    ['lifted after some failed reads', [failed, failed, ok(false)], 'lifted', 3, 3_000],
    ['six failed reads: network error after 30 s of waiting', [failed], 'networkError', 6, 30_000],
    ['five failures then still required: needs a choice', [failed, failed, failed, failed, failed, ok(true)], 'needsChoice', 6, 30_000],
    ['still required, then a failed last read: network error', [ok(true), ok(true), ok(true), ok(true), ok(true), { ok: false }], 'networkError', 6, 30_000],
  ])('%s', async (_n, results, outcome, readCount, waited) => {
    const { clock, sleep } = fakeClock();
    const r = reads(...results);
    expect(await pollStorageSetup({ read: r.read, isCancelled: () => false, sleep })).toBe(outcome);
    expect(r.count()).toBe(readCount);
    expect(clock.now).toBe(waited);
  });

  it('tells every read to onRead, ignores its failure, and stops when cancelled', async () => {
    const { sleep } = fakeClock();
    const seen: ReadResult[] = [];
    let cancelled = false;
    const outcome = await pollStorageSetup({
      read: async () => ok(true),
      onRead: (r) => {
        seen.push(r);
        if (seen.length === 2) cancelled = true;
        throw new Error('observer broke');
      },
      isCancelled: () => cancelled,
      sleep,
    });
    expect(outcome).toBe('cancelled');
    expect(seen).toHaveLength(2);
  });

  it('a cancel during a wait stops before the next read', async () => {
    let cancelled = false;
    const r = reads(ok(true));
    const outcome = await pollStorageSetup({
      read: r.read,
      isCancelled: () => cancelled,
      sleep: async () => {
        cancelled = true;
      },
    });
    expect(outcome).toBe('cancelled');
    expect(r.count()).toBe(1);
  });

  it('a single-flight runner joins a running poll and starts afresh once it ended', async () => {
    const runner = new SingleFlight();
    let release: () => void = () => {};
    const first = runner.start({
      read: () => new Promise<ReadResult>((res) => (release = () => res(ok(false)))),
      isCancelled: () => false,
      delays: [0],
    });
    const joined = runner.start({ read: async () => ok(true), isCancelled: () => false, delays: [0] });
    expect(joined).toBe(first);
    release();
    expect(await joined).toBe('lifted');
    expect(await runner.start({ read: async () => ok(true), isCancelled: () => false, delays: [0] })).toBe('needsChoice');
  });
});
