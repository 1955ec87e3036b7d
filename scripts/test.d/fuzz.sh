#!/usr/bin/env bash
# Fuzzes what reaches the recogniser from outside (the WAV body, the JSON-array body, request
# headers, whisper.cpp's segment texts) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, for a bounded time (VEV_FUZZ_SECONDS, 60 s by default), starting from
# the committed seed corpus. A crash, a sanitizer report or a broken check fails the step; the
# input that caused it is kept in build/fuzz/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build/fuzz"
SECONDS_TOTAL="${VEV_FUZZ_SECONDS:-60}"

cmake -S "$ROOT/native" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEV_BUILD_APP=OFF -DVEV_SANITIZE=ON -DVEV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" offline_whisper_fuzz

# New inputs go to a scratch corpus; the committed seeds are only read.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  "$BUILD/offline_whisper_fuzz" -max_total_time="$SECONDS_TOTAL" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/" \
  "$work" "$ROOT/native/src/offline_whisper/fuzz/corpus" >"$BUILD/fuzz.out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$BUILD/fuzz.out"
  echo "[fuzz] failed (exit $status); the input is in $BUILD/" >&2
  exit "$status"
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$BUILD/fuzz.out" || true
echo "[fuzz] $(ls "$work" | wc -l) inputs in the corpus after ${SECONDS_TOTAL} s, no findings"
