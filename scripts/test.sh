#!/usr/bin/env bash
# Builds everything and runs every test: native unit and integration tests, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the front end's type check, lint (its layer
# rules) and unit tests, the stand-in server's tests and the end-to-end suite against the real
# executable, which also checks that the release variant refuses what only test builds accept.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS=$(nproc)
# The compiler cache keys on paths relative to the checkout, so a fresh clone elsewhere reuses it.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true

step() { printf '\n=== %s ===\n' "$*"; }

step "dependencies"
bash scripts/deps.sh

step "native build (test build)"
cmake -S native -B build/test -G Ninja -DVEV_DEV_BUILD=ON -DVEV_TEST_HOOKS=ON >/dev/null
ninja -C build/test -j "$JOBS"

step "native build (release variant: the app only)"
# The shipped variant, checked by the end-to-end step (tests/e2e/release.test.mjs): the executable
# and the page helper it loads, nothing else. whisper.cpp, which the variant's settings do not
# change, comes from the compiler cache the test build just filled.
cmake -S native -B build/release -G Ninja >/dev/null
ninja -C build/release -j "$JOBS" vevuriviru

step "native tests"
(cd build/test && ctest --output-on-failure -j "$JOBS" --timeout 300)

step "native tests under ASan + UBSan"
cmake -S native -B build/asan -G Ninja -DVEV_BUILD_APP=OFF -DVEV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C build/asan -j "$JOBS"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$JOBS" --timeout 600)

for extra in "$ROOT"/scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  step "$(basename "$extra" .sh)"
  bash "$extra"
done

step "front end: type check, lint and unit tests"
(cd web && npm run --silent typecheck && npm run --silent lint && npx vitest run)

step "stand-in server tests"
(cd devserver && node --test)

step "end-to-end tests"
# Each file has its own desktop, sound server and stand-in, so files run side by side: one per four
# cores (each runs the app's three processes, Xvfb and the stand-in), at least one.
E2E_JOBS="${VEV_E2E_JOBS:-$(( JOBS / 4 > 0 ? JOBS / 4 : 1 ))}"
(cd tests/e2e && VEVURIVIRU_APP="$ROOT/build/test/vevuriviru" VEVURIVIRU_RELEASE_APP="$ROOT/build/release/vevuriviru" \
  node --test --test-concurrency="$E2E_JOBS" --test-timeout=300000)

printf '\nAll tests passed.\n'
