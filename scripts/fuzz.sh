#!/usr/bin/env bash
# Fuzzes what reaches the program from outside with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, every target at once, the cores shared among them:
#   offline_whisper_fuzz  the WAV body, the JSON-array body, request headers, segment texts;
#   deep_link_fuzz        a launch's link argument;
#   handover_fuzz         the one-copy hand-over frame, cut into reads of any size.
# Starts from the committed seed corpus (read only; new inputs go to a scratch folder). Prints the
# executions per target. A crash, a sanitizer report or a broken check fails the run; the input
# that caused it is kept in build/fuzz/findings/TARGET/ (commit it as a seed with its fix). So does
# a fuzzer that ends with a failing status, and a target that ran no input at all (one that could
# not start finds nothing).
# Usage: bash scripts/fuzz.sh [SECONDS, default 60] [TARGET...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/fuzz"
SECONDS_TOTAL="${1:-60}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(offline_whisper_fuzz deep_link_fuzz handover_fuzz)

declare -A CORPUS=(
  [offline_whisper_fuzz]="$ROOT/native/src/offline_whisper/fuzz/corpus"
  [deep_link_fuzz]="$ROOT/native/src/shell/desktop/fuzz/corpus/deep_link"
  [handover_fuzz]="$ROOT/native/src/shell/desktop/fuzz/corpus/handover"
)
declare -A MAX_LEN=([offline_whisper_fuzz]=65536 [deep_link_fuzz]=4096 [handover_fuzz]=65536)
# The fuzzer's exit status after an input that ran too long (set, not left to its default).
TIMEOUT_EXIT=70

cmake -S "$ROOT/native" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEV_BUILD_APP=OFF -DVEV_SANITIZE=ON -DVEV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" "${TARGETS[@]}" >/dev/null

# One process per core, shared out among the targets; the processes of a target share its
# scratch corpus, so what one finds the others pick up when they next read it.
cores=$(nproc)
per_target=$(( cores / ${#TARGETS[@]} ))
[ "$per_target" -ge 1 ] || per_target=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pids=()
outs=()
for t in "${TARGETS[@]}"; do
  mkdir -p "$work/$t" "$BUILD/findings/$t"
  for i in $(seq 1 "$per_target"); do
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
      "$BUILD/$t" -max_total_time="$SECONDS_TOTAL" -timeout=10 -rss_limit_mb=2048 \
      -timeout_exitcode="$TIMEOUT_EXIT" \
      -max_len="${MAX_LEN[$t]}" -print_final_stats=1 -artifact_prefix="$BUILD/findings/$t/" \
      "$work/$t" "${CORPUS[$t]}" >"$work/$t.$i.out" 2>&1 &
    pids+=("$!")
    outs+=("$work/$t.$i.out")
  done
done
# A timeout's status is not yet a verdict: a stall ends the process with it too, so the input it
# leaves is looked at below. Any other failing status is a finding of its own (a crash, a
# sanitizer report, a fuzzer that could not start); it is noted in the process's output.
for k in "${!pids[@]}"; do
  rc=0
  wait "${pids[$k]}" || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne "$TIMEOUT_EXIT" ]; then
    echo "[fuzz] the fuzzer ended with status $rc" >>"${outs[$k]}"
  fi
done
status=0

echo "[fuzz] ${SECONDS_TOTAL} s, ${per_target} process(es) per target on ${cores} cores"
for t in "${TARGETS[@]}"; do
  execs=$(cat "$work/$t".*.out | awk '/^stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  # A timeout or slow input is run again alone: on a machine loaded by other work a process can
  # stall for seconds inside the allocator, and an input that then runs at once is no finding.
  stalls=0
  for input in $(find "$BUILD/findings/$t" -maxdepth 1 -type f \( -name 'timeout-*' -o -name 'slow-unit-*' \) -newer "$work"); do
    if "$BUILD/$t" -runs=3 -timeout=10 "$input" >/dev/null 2>&1; then
      mkdir -p "$BUILD/findings/$t/stalls" && mv "$input" "$BUILD/findings/$t/stalls/"
      stalls=$((stalls + 1))
    fi
  done
  findings=$(find "$BUILD/findings/$t" -maxdepth 1 -type f -newer "$work" | wc -l)
  printf '[fuzz] %-22s %12s executions, %s inputs in the corpus, %s finding(s)' \
    "$t" "$execs" "$(ls "$work/$t" | wc -l)" "$findings"
  [ "$stalls" -eq 0 ] && echo || echo ", $stalls stall(s) that did not recur alone"
  # The executions come from the statistics each process prints as it ends: none means that no
  # process of the target started and ran to its end.
  if [ "$execs" -eq 0 ]; then
    echo "[fuzz] $t reported no executions: it did not start, or no process of it ran to its end"
    tail -n 8 "$work/$t".*.out || true
    status=1
  fi
  if [ "$findings" -gt 0 ] || grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error:|deadly signal|^\[fuzz\] the fuzzer ended with status' "$work/$t".*.out; then
    # (The report only: grep stopped early by head must not end the script.)
    { grep -hE -A30 'ERROR: |runtime error:|^\[fuzz\] the fuzzer ended with status' "$work/$t".*.out | head -80; } || true
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "[fuzz] failed; the inputs are in $BUILD/findings/" >&2
  exit 1
fi
echo "[fuzz] no findings"
