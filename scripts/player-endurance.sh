#!/usr/bin/env bash
# The audio players' endurance against the web engine's media deadlock, in the real app, on demand
# (not part of the test command; see tests/e2e/tools/player-endurance.mjs):
#   flows (default): the product's own flows OPENINGS times (1000, about 40 minutes): open a
#     recording kept here and one in the cloud, from the history row and from the quick view,
#     minimise and restore the window while it loads, play, change the speed, leave; counts the
#     freezes and the host's restarts of the pages (goal: none).
#   raw: the page's own <audio> given a new source every 0-400 ms until it has frozen FREEZES
#     times (5); how soon the host had both pages back each time (goal: within 20 s).
# Usage: bash scripts/player-endurance.sh [flows [OPENINGS] | raw [FREEZES]]
#   PLAYER_PLAYBIN3=1 runs the engine's other pipeline (WEBKIT_GST_USE_PLAYBIN3=1).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE="${1:-flows}"
bash "$ROOT/scripts/deps.sh" >/dev/null
cmake -S "$ROOT/native" -B "$ROOT/build/test" -G Ninja -DVEV_DEV_BUILD=ON -DVEV_TEST_HOOKS=ON >/dev/null
ninja -C "$ROOT/build/test" vevuriviru vev_page_helper >/dev/null
cd "$ROOT/tests/e2e"
if [ "$MODE" = raw ]; then export PLAYER_FREEZES="${2:-5}"; else export PLAYER_OPENINGS="${2:-1000}"; fi
VEVURIVIRU_APP="${VEVURIVIRU_APP:-$ROOT/build/test/vevuriviru}" node tools/player-endurance.mjs "$MODE"
