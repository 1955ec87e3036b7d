#!/usr/bin/env bash
# The test command's fuzzing: every target at once for a bounded time (VEV_FUZZ_SECONDS, 60 s by
# default). scripts/fuzz.sh runs longer on demand.
set -euo pipefail
exec bash "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/fuzz.sh" "${VEV_FUZZ_SECONDS:-60}"
