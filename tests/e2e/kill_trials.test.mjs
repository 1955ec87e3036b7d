// A few kill trials in the real app (scripts/kill-trials.sh runs as many as asked): SIGKILL during
// a save, a sync or the end of capture's review write loses no recording and corrupts no file.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { runKillTrials } from './killTrials.mjs';

test('SIGKILL during saves, syncs and review writes: nothing lost, nothing corrupt', async (t) => {
  const seed = Number(process.env.KILL_TRIALS_SEED ?? 7);
  const result = await runKillTrials({ trials: 3, seed, phases: ['save', 'sync', 'review'], log: (line) => t.diagnostic(line) });
  t.diagnostic(`seed ${seed}: ${result.trials} trials, kills in saves ${result.kills.save}, in syncs ${result.kills.sync}, in review writes ${result.kills.review}`);
  assert.deepEqual(result.problems, []);
  assert.equal(result.lost, 0);
  assert.equal(result.corrupt, 0);
});
