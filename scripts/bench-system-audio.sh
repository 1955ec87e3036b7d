#!/usr/bin/env bash
# Builds and runs the system-audio benchmarks, then prints the figures as ratios against the
# references measured in the same run:
#   - the resampler's throughput at 48 kHz and 44.1 kHz against speexdsp (quality 4) and soxr (HQ);
#   - how far each one pushes down a 10 kHz tone (dB; lower is better);
#   - the CPU of the capture thread with two sinks playing, as a percentage of one core, beside
#     the PulseAudio server's own CPU over the same span.
# Usage: bash scripts/bench-system-audio.sh [seconds of capture, default 30]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_OF_CAPTURE="${1:-30}"
BUILD="$ROOT/build/bench"

cmake -S "$ROOT/native" -B "$BUILD" -G Ninja -DVEV_BENCHMARKS=ON -DVEV_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" system_audio_resampler_bench system_audio_cpu_bench >/dev/null

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
"$BUILD/src/system_audio/bench/system_audio_resampler_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$OUT/resampler.json"
"$BUILD/src/system_audio/bench/system_audio_cpu_bench" "$SECONDS_OF_CAPTURE" 2>/dev/null >"$OUT/cpu.json"

node - "$OUT/resampler.json" "$OUT/cpu.json" <<'JS'
const fs = require('node:fs');
const [resampler, cpu] = process.argv.slice(2).map((f) => JSON.parse(fs.readFileSync(f, 'utf8')));
const rows = resampler.benchmarks;
const median = (name) => rows.find((b) => b.run_name === name && b.aggregate_name === 'median');
const counter = (name, key) => (median(name) ?? rows.find((b) => b.run_name === name))[key];
console.log('Resampler throughput (median of 5; input samples per second, higher is better)');
for (const rate of [48000, 44100]) {
  const ours = counter(`throughput/ours/${rate}`, 'items_per_second');
  const speex = counter(`throughput/speexdsp_q4/${rate}`, 'items_per_second');
  const soxr = counter(`throughput/soxr_hq/${rate}`, 'items_per_second');
  console.log(`  ${rate} Hz: ours ${(ours / 1e6).toFixed(1)} M/s (${(ours / rate).toFixed(0)}x real time); ` +
    `ours/speexdsp-q4 = ${(ours / speex).toFixed(2)}, ours/soxr-HQ = ${(ours / soxr).toFixed(2)}`);
}
console.log('Rejection of a 10 kHz tone (dB relative to the input; lower rejects more)');
for (const rate of [48000, 44100]) {
  const db = (who) => counter(`rejection/${who}/${rate}/iterations:1`, 'rejection_db');
  console.log(`  ${rate} Hz: ours ${db('ours').toFixed(1)} dB, speexdsp-q4 ${db('speexdsp_q4').toFixed(1)} dB, ` +
    `soxr-HQ ${db('soxr_hq').toFixed(1)} dB`);
}
console.log(`Capture with two sinks playing, ${cpu.seconds.toFixed(0)} s, ${cpu.chunks} chunks (percent of one core)`);
console.log(`  capture thread ${cpu.capture_thread_pct.toFixed(2)} %, stream threads ${cpu.stream_threads_pct.toFixed(2)} %, ` +
  `PulseAudio server ${cpu.pulseaudio_server_pct.toFixed(2)} %; capture thread / server = ` +
  `${(cpu.capture_thread_pct / cpu.pulseaudio_server_pct).toFixed(2)}`);
JS
