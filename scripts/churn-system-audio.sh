#!/usr/bin/env bash
# The capture's endurance runs against a private PulseAudio server, on demand:
#   - churn: a capture from two sinks playing tones while a third sink is loaded and unloaded
#     CHURNS times (default 100, about 10 minutes) at random intervals of 0.2 to 5 s;
#   - restart: the server killed mid-capture and started again 3 s later.
# Prints the figures beside their goals: the longest gap with no chunk (<= 2.5 s), chunks per
# second (>= 9.9), the capturing process's memory at the start and the end (within 5 MB), the
# capture log's size (under its 1 MB limit), and for the restart the chunks while the server was
# down (none) and how soon they came back (<= 2.5 s).
# Usage: bash scripts/churn-system-audio.sh [CHURNS [SEED]]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/endurance"
CHURNS="${1:-100}"
SEED="${2:-1}"

cmake -S "$ROOT/native" -B "$BUILD" -G Ninja -DVEV_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" system_audio_churn >/dev/null

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
"$BUILD/system_audio_churn" restart 3 2>/dev/null >"$OUT/restart.json"
"$BUILD/system_audio_churn" churn "$CHURNS" "$SEED" 2>/dev/null >"$OUT/churn.json"

node - "$OUT/churn.json" "$OUT/restart.json" "$CHURNS" <<'JS'
const fs = require('node:fs');
const [churn, restart] = process.argv.slice(2, 4).map((f) => JSON.parse(fs.readFileSync(f, 'utf8')));
const churns = process.argv[4];
const mark = (ok) => (ok ? 'ok' : 'MISSED');
const grew = (churn.rss_end_kb - churn.rss_start_kb) / 1024;
console.log(`Device churn: ${churns} churns, ${churn.seconds.toFixed(0)} s, ${churn.chunks} chunks`);
console.log(`  longest gap ${churn.longest_gap_s.toFixed(3)} s (goal <= 2.5: ${mark(churn.longest_gap_s <= 2.5)})`);
console.log(`  ${churn.chunks_per_second.toFixed(3)} chunks/s (goal >= 9.9: ${mark(churn.chunks_per_second >= 9.9)})`);
console.log(`  memory ${(churn.rss_start_kb / 1024).toFixed(1)} MB -> ${(churn.rss_end_kb / 1024).toFixed(1)} MB, ` +
  `${grew >= 0 ? '+' : ''}${grew.toFixed(2)} MB (goal within 5 MB: ${mark(Math.abs(grew) <= 5)})`);
console.log(`  capture log ${churn.log_bytes} bytes (limit 1000000: ${mark(churn.log_bytes < 1e6)})`);
console.log('Server restart (down 3 s)');
console.log(`  chunks while down ${restart.chunks_while_down} (goal 0: ${mark(restart.chunks_while_down === 0)})`);
console.log(`  resumed ${restart.resumed_after_s.toFixed(3)} s after the server answered ` +
  `(goal <= 2.5: ${mark(restart.resumed_after_s >= 0 && restart.resumed_after_s <= 2.5)})`);
console.log('  log:');
for (const line of restart.log) console.log(`    ${line}`);
if (churn.error || restart.stream.error) {
  console.log(`error: ${churn.error || restart.stream.error}`);
  process.exit(1);
}
JS
