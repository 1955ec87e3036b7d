// Benchmarks of the recogniser, each against a reference measured in the same run:
// - WAV decoding of one hour of 16-bit mono 16 kHz audio, against a plain copy-and-convert loop;
// - the transcribe command's wall time (dispatch, decoding, lock, recognition, JSON), against
//   whisper.cpp called directly on the same samples with the same model and parameters;
// - the real-time factor of a recognition with a generated base-size model (fixed weights: the
//   encoder plus a two-token decode per window; random weights: a full decode with fallbacks).
// Models come from the environment (scripts/bench-offline-whisper.sh makes them):
// VEV_BENCH_MODEL (fixed weights) and VEV_BENCH_MODEL_RANDOM.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>

#include "../tests/fake_engine.h"
#include "../tests/wav_builder.h"
#include "offline_whisper/wav.h"
#include "whisper.h"

namespace {

std::vector<std::int16_t> signal(std::size_t samples) {
  std::vector<std::int16_t> s(samples);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < samples; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / 16000.0;
    const double v = 0.3 * std::sin(2 * M_PI * 220 * t) * std::sin(2 * M_PI * 3 * t) + 0.05 * ((noise >> 16) / 32768.0 - 1.0);
    s[i] = static_cast<std::int16_t>(std::lround(v * 32767));
  }
  return s;
}

const wav_builder::Bytes& hour_wav() {
  static const wav_builder::Bytes wav = wav_builder::mono16(signal(16000u * 3600u));
  return wav;
}

void BM_DecodeWavHour(benchmark::State& state) {
  const auto& wav = hour_wav();
  for (auto _ : state) {
    auto samples = offline_whisper::decode_wav(wav);
    benchmark::DoNotOptimize(samples->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wav.size()));
}
BENCHMARK(BM_DecodeWavHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();

// The reference: copy the 16-bit samples out of the file and convert them, nothing else.
void BM_MemcpyConvertHour(benchmark::State& state) {
  const auto& wav = hour_wav();
  const std::size_t n = (wav.size() - 44) / 2;
  for (auto _ : state) {
    std::vector<std::int16_t> pcm(n);
    std::memcpy(pcm.data(), wav.data() + 44, n * 2);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(pcm[i]) * (1.0f / 32768.0f);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wav.size()));
}
BENCHMARK(BM_MemcpyConvertHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();

// The floor: make a buffer of the output's size and write it once (what any decoder must at least do).
void BM_TouchOutputHour(benchmark::State& state) {
  const auto& wav = hour_wav();
  const std::size_t n = (wav.size() - 44) / 2;
  for (auto _ : state) {
    std::vector<float> out(n, 0.5f);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wav.size()));
}
BENCHMARK(BM_TouchOutputHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();

const char* model_path(const char* var) {
  const char* p = std::getenv(var);
  return (p && *p) ? p : nullptr;
}

// The app's recogniser behind its command table, with the model already loaded.
struct App : fake::ResourceDir {
  explicit App(const char* model) : ResourceDir(std::make_shared<offline_whisper::OfflineWhisper>()) {
    copy_model(model);
    if (!app::warmup_task(app, whisper).ok()) throw std::runtime_error("the model does not load");
  }
  base::Json transcribe(const base::Bytes& wav) {
    auto answer = send("offline_whisper_transcribe", wav, {{"x-language", "en"}})->wait(std::chrono::minutes(10));
    if (!answer || !answer->ok) throw std::runtime_error("transcription failed");
    return answer->json();
  }
};

void quiet(ggml_log_level, const char*, void*) {}

// whisper.cpp on its own, as an app that called it directly would.
struct Direct {
  whisper_context* ctx = nullptr;
  explicit Direct(const char* model) {
    whisper_log_set(quiet, nullptr);
    std::ifstream in(model, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    whisper_context_params cp = whisper_context_default_params();
    cp.use_gpu = false;
    cp.flash_attn = false;
    ctx = whisper_init_from_buffer_with_params_no_state(bytes.data(), bytes.size(), cp);
    if (!ctx) throw std::runtime_error("the model does not load");
  }
  ~Direct() { whisper_free(ctx); }
  std::size_t transcribe(const std::vector<float>& samples) {
    whisper_state* st = whisper_init_state(ctx);
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.greedy.best_of = 1;
    p.language = "en";
    p.n_threads = offline_whisper::thread_count(std::thread::hardware_concurrency());
    p.print_progress = false;
    p.print_timestamps = false;
    if (whisper_full_with_state(ctx, st, p, samples.data(), static_cast<int>(samples.size())) != 0) {
      throw std::runtime_error("whisper_full failed");
    }
    std::size_t chars = 0;
    for (int i = 0; i < whisper_full_n_segments_from_state(st); ++i) {
      chars += std::strlen(whisper_full_get_segment_text_from_state(st, i));
    }
    whisper_free_state(st);
    return chars;
  }
};

constexpr std::size_t kCommandSeconds = 30;
constexpr int kCommandPairs = 9;

double median_of(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs.empty() ? 0.0 : xs[xs.size() / 2];
}

// Each iteration is one pair: the command and the direct run back to back, in turns first, so a
// change in the machine's load falls on both runs of a pair alike and neither order is favoured.
// The figure is the median of the pairs' ratios (with the lowest and highest ratio beside it), not
// a ratio of sums that one slow run would sway. The benchmark's time is the command's.
void BM_TranscribeCommandVsDirect(benchmark::State& state) {
  const char* model = model_path("VEV_BENCH_MODEL");
  if (!model) return state.SkipWithError("VEV_BENCH_MODEL is not set");
  App app(model);
  Direct direct(model);
  const auto wav = wav_builder::mono16(signal(16000 * kCommandSeconds));
  const auto samples = *offline_whisper::decode_wav(wav);
  // One of each first, so neither pays for first use (page faults, thread start) in the figures.
  benchmark::DoNotOptimize(app.transcribe(wav));
  benchmark::DoNotOptimize(direct.transcribe(samples));
  std::vector<double> ratios, command_ms, direct_ms;
  auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  for (auto _ : state) {
    double c = 0, d = 0;
    const bool command_first = ratios.size() % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto t0 = std::chrono::steady_clock::now();
      if ((turn == 0) == command_first) {
        benchmark::DoNotOptimize(app.transcribe(wav));
        c = seconds(t0, std::chrono::steady_clock::now());
      } else {
        benchmark::DoNotOptimize(direct.transcribe(samples));
        d = seconds(t0, std::chrono::steady_clock::now());
      }
    }
    ratios.push_back(c / d);
    command_ms.push_back(c * 1000);
    direct_ms.push_back(d * 1000);
    state.SetIterationTime(c);
  }
  state.counters["command_ms"] = median_of(command_ms);
  state.counters["direct_ms"] = median_of(direct_ms);
  state.counters["command_over_direct"] = median_of(ratios);
  state.counters["lowest_ratio"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["highest_ratio"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_TranscribeCommandVsDirect)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kCommandPairs);

constexpr std::size_t kRtfSeconds = 60;

void real_time_factor(benchmark::State& state, const char* var) {
  const char* model = model_path(var);
  if (!model) return state.SkipWithError("model not set");
  App app(model);
  const auto wav = wav_builder::mono16(signal(16000 * kRtfSeconds));
  for (auto _ : state) benchmark::DoNotOptimize(app.transcribe(wav));
  state.counters["audio_seconds"] = static_cast<double>(kRtfSeconds);
}
void BM_RecognitionBaseFixed(benchmark::State& state) { real_time_factor(state, "VEV_BENCH_MODEL"); }
void BM_RecognitionBaseRandom(benchmark::State& state) { real_time_factor(state, "VEV_BENCH_MODEL_RANDOM"); }
BENCHMARK(BM_RecognitionBaseFixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_RecognitionBaseRandom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();

// Keeps the median wall time of every benchmark, for the ratios printed at the end.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // A benchmark run once (its pairs are its repetitions) has no aggregates: its one run counts.
      if ((run.aggregate_name == "median" || run.repetitions <= 1) && !run.error_occurred) {
        median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        for (const auto& [name, counter] : run.counters) median_ms[run.run_name.function_name + "." + name] = counter.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  auto& m = collector.median_ms;
  auto ratio = [&](const char* what, const char* a, const char* b) {
    if (m.count(a) && m.count(b) && m[b] > 0) std::printf("%-58s %8.3f  (%s / %s)\n", what, m[a] / m[b], a, b);
  };
  std::printf("\nRatios (medians, same run):\n");
  ratio("WAV decoding of 1 h 16-bit mono vs copy-and-convert", "BM_DecodeWavHour", "BM_MemcpyConvertHour");
  ratio("WAV decoding of 1 h 16-bit mono vs writing the output once", "BM_DecodeWavHour", "BM_TouchOutputHour");
  if (m.count("BM_TranscribeCommandVsDirect.command_over_direct")) {
    const std::string t = "BM_TranscribeCommandVsDirect.";
    std::printf("%-58s %8.3f  (median of %d pairs' ratios, lowest %.3f, highest %.3f; command %.0f ms / direct %.0f ms, medians)\n",
                "transcribe command vs direct whisper.cpp (30 s, base)", m[t + "command_over_direct"], kCommandPairs,
                m[t + "lowest_ratio"], m[t + "highest_ratio"], m[t + "command_ms"], m[t + "direct_ms"]);
  }
  for (const char* name : {"BM_RecognitionBaseFixed", "BM_RecognitionBaseRandom"}) {
    if (m.count(name)) {
      std::printf("%-58s %8.3f  (%s wall time / %zu s of audio)\n", "real-time factor", m[name] / 1000.0 / kRtfSeconds,
                  name, kRtfSeconds);
    }
  }
  return 0;
}
