#!/usr/bin/env bash
# Builds the app (a development build) and starts it, with the local stand-in server as its back
# end on 127.0.0.1:${VEVURIVIRU_STAND_IN_PORT:-8787}. Needs a display (DISPLAY or WAYLAND_DISPLAY).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
PORT="${VEVURIVIRU_STAND_IN_PORT:-8787}"

bash scripts/deps.sh
cmake -S native -B build/dev -G Ninja -DVEV_DEV_BUILD=ON \
  -DVEV_API_BASE_URL="http://127.0.0.1:${PORT}/api" -DVEV_WEB_BASE_URL="http://127.0.0.1:${PORT}" \
  -DVEV_STREAMING_URL="ws://127.0.0.1:${PORT}/v1/listen" >/dev/null
ninja -C build/dev -j "$(nproc)" vevuriviru vev_icons

bash scripts/install-desktop-entry.sh "$ROOT/build/dev/vevuriviru" || true

PORT="$PORT" node devserver/main.mjs &
STAND_IN=$!
trap 'kill "$STAND_IN" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:${PORT}/api/health" >/dev/null 2>&1 && break
  sleep 0.1
done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY (for example run under 'xvfb-run -a') to see the app." >&2
fi
"$ROOT/build/dev/vevuriviru" "$@"
