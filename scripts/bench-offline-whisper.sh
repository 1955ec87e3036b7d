#!/usr/bin/env bash
# Runs the recogniser's benchmarks in a release build and prints each against its reference from
# the same run: WAV decoding of an hour of audio, the transcribe command against whisper.cpp called
# directly, and the real-time factor with generated base-size models (q5_1, like the shipped one).
# Extra arguments go to Google Benchmark (e.g. --benchmark_filter=Wav).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/bench"
bash "$ROOT/scripts/deps.sh" >/dev/null
cmake -S "$ROOT/native" -B "$BUILD" -G Ninja -DVEV_BUILD_APP=OFF -DVEV_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" offline_whisper_bench make_test_model
mkdir -p "$BUILD/models"
[ -f "$BUILD/models/base-fixed.bin" ] || "$BUILD/make_test_model" --size base --weights fixed "$BUILD/models/base-fixed.bin"
[ -f "$BUILD/models/base-random.bin" ] || "$BUILD/make_test_model" --size base --weights random "$BUILD/models/base-random.bin"
VEV_BENCH_MODEL="$BUILD/models/base-fixed.bin" VEV_BENCH_MODEL_RANDOM="$BUILD/models/base-random.bin" \
  "$BUILD/offline_whisper_bench" "$@"
