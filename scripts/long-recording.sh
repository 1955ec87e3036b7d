#!/usr/bin/env bash
# A long recording in the real app without the wait, on demand: the test build's scripted engine
# feeds FRAMES frames of 100 ms (default 36000, an hour) as fast as the page takes them; the run
# checks that the live socket, the WAV and the saved file hold every frame, that the transcript is
# whole, and that the app's memory is back within 10 % of idle after the save, and prints the
# figures. The test run does 3000 frames and only prints the memory (tests/e2e/long_recording.test.mjs).
# Usage: bash scripts/long-recording.sh [FRAMES]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/deps.sh" >/dev/null
cmake -S "$ROOT/native" -B "$ROOT/build/test" -G Ninja -DVEV_DEV_BUILD=ON -DVEV_TEST_HOOKS=ON >/dev/null
ninja -C "$ROOT/build/test" vevuriviru vev_page_helper >/dev/null
cd "$ROOT/tests/e2e"
LONG_RECORDING_FRAMES="${1:-36000}" LONG_RECORDING_CHECK_MEMORY=1 VEVURIVIRU_APP="$ROOT/build/test/vevuriviru" \
  node --test --test-timeout=1800000 long_recording.test.mjs
