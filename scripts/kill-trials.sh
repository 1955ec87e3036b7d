#!/usr/bin/env bash
# Kill trials against the test build (run `bash scripts/test.sh` first, or build build/test):
#   bash scripts/kill-trials.sh [TRIALS] [SEED]
# Each trial records a few seconds in the real app, saves to this device or to the cloud, kills
# the app with SIGKILL during the save, after a relaunch during the sync, or during the end of
# capture's review write, and relaunches it once: its queue must then drain. Prints each trial and the counts of lost and corrupt recordings;
# exits non-zero when any was lost or corrupt. The same seed runs the same trials.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TRIALS="${1:-20}"
SEED="${2:-$RANDOM}"
cd "$ROOT/tests/e2e"
VEVURIVIRU_APP="${VEVURIVIRU_APP:-$ROOT/build/test/vevuriviru}" node --input-type=module -e "
import { runKillTrials } from './killTrials.mjs';
const r = await runKillTrials({ trials: ${TRIALS}, seed: ${SEED}, log: (l) => console.log(l) });
console.log('seed ${SEED}: ' + r.trials + ' trials (kills in saves ' + r.kills.save + ', in syncs ' + r.kills.sync + ', in review writes ' + r.kills.review + '): ' + r.lost + ' lost, ' + r.corrupt + ' corrupt');
for (const p of r.problems) console.log('  ' + p);
process.exit(r.lost || r.corrupt || r.problems.length ? 1 : 0);
"
