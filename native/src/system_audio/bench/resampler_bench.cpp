// The per-device resampler against two well-known resamplers, measured in the same run:
// speexdsp at quality 4 and soxr at its high quality. Throughput is counted in input samples per
// second (audio is fed in 10 ms blocks, as a stream thread would deliver it); rejection is the
// level of a 10 kHz tone after conversion to 16 kHz, in dB relative to the input.
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "system_audio/resampler.h"

namespace {

using system_audio::Resampler;

// The fixed seed gives each converter the same samples, so a difference in throughput comes from
// the converter and not from its input.
std::vector<float> noise(std::size_t n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// A sine of amplitude 0.5, so its RMS is 0.5 / sqrt(2), about 0.354. rejection_db uses that value
// as its 0 dB reference, so the two must change together.
std::vector<float> tone(std::uint32_t rate, double hz, double seconds) {
  std::vector<float> v(static_cast<std::size_t>(rate * seconds));
  for (std::size_t n = 0; n < v.size(); ++n) v[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * n / rate));
  return v;
}

// The converters behind one interface: feed a block, get what it produced.
struct Ours {
  explicit Ours(std::uint32_t rate) : r(rate) {}
  void process(const float* in, std::size_t n, std::vector<float>& out) {
    r.push(std::span<const float>(in, n));
    out.insert(out.end(), r.output.begin(), r.output.end());
    // push adds to r.output, so without this the next block would deliver the same samples again.
    r.output.clear();
  }
  Resampler r;
};

struct Speex {
  explicit Speex(std::uint32_t rate) {
    int err = 0;
    s = speex_resampler_init(1, rate, 16000, 4, &err);
    speex_resampler_skip_zeros(s);
  }
  ~Speex() { speex_resampler_destroy(s); }
  void process(const float* in, std::size_t n, std::vector<float>& out) {
    // Converting down to 16 kHz yields fewer samples than went in, so room for n is enough: 480
    // samples at 48 kHz become about 160.
    buf.resize(n);
    spx_uint32_t in_len = static_cast<spx_uint32_t>(n);
    spx_uint32_t out_len = static_cast<spx_uint32_t>(buf.size());
    // Both lengths go in as limits and come back as the counts really consumed and written, which
    // is why only out_len samples are appended below.
    speex_resampler_process_float(s, 0, in, &in_len, buf.data(), &out_len);
    out.insert(out.end(), buf.begin(), buf.begin() + out_len);
  }
  SpeexResamplerState* s;
  std::vector<float> buf;
};

struct Soxr {
  explicit Soxr(std::uint32_t rate) {
    soxr_error_t err;
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    // The null I/O spec selects soxr's default of interleaved float on both sides, which matches
    // the buffers in process.
    s = soxr_create(rate, 16000, 1, &err, nullptr, &q, nullptr);
  }
  ~Soxr() { soxr_delete(s); }
  void process(const float* in, std::size_t n, std::vector<float>& out) {
    buf.resize(n);
    std::size_t done_in = 0, done_out = 0;
    soxr_process(s, in, n, &done_in, buf.data(), buf.size(), &done_out);
    out.insert(out.end(), buf.begin(), buf.begin() + done_out);
  }
  soxr_t s;
  std::vector<float> buf;
};

template <class Converter>
void BM_Throughput(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto input = noise(rate);  // 1 s
  // 10 ms is 480 samples at 48 kHz and 441 at 44.1 kHz, so 100 blocks use up the second exactly. A
  // rate not divisible by 100 would leave a tail unfed.
  const std::size_t block = rate / 100;
  std::vector<float> out;
  out.reserve(32000);
  for (auto _ : state) {
    // Built anew in each iteration, so no filter state carries over; its set-up is part of the
    // measured time.
    Converter c(rate);
    out.clear();
    for (std::size_t at = 0; at + block <= input.size(); at += block) c.process(input.data() + at, block, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  // One iteration converts one second of audio, so iterations per second is the speed relative to
  // real time: 1 ms per iteration reads as 1000.
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Converts two seconds of a tone and returns the RMS of the output relative to the input's, in dB.
// An output RMS of 0.000354 against 0.354 gives -60 dB.
template <class Converter>
double rejection_db(std::uint32_t rate, double hz) {
  const auto input = tone(rate, hz, 2.0);
  Converter c(rate);
  std::vector<float> out;
  const std::size_t block = rate / 100;
  for (std::size_t at = 0; at + block <= input.size(); at += block) c.process(input.data() + at, block, out);
  double sum = 0;
  std::size_t count = 0;
  // The start is left out because the filter is still settling there. About 28,000 of the 32,000
  // output samples remain; with 4,000 or fewer, count would stay 0 and the result would be NaN.
  for (std::size_t m = 4000; m < out.size(); ++m, ++count) sum += double(out[m]) * out[m];  // skip 0.25 s
  const double out_rms = std::sqrt(sum / static_cast<double>(count));
  return 20 * std::log10(out_rms / (0.5 / std::sqrt(2.0)));
}

// 10 kHz lies above 8 kHz, the highest frequency 16 kHz audio can hold, so what is left of it is
// leakage, folded down to 6 kHz. The 1 kHz figure should stay near 0 dB and shows that a low
// leakage was not bought by damping everything.
template <class Converter>
void BM_Rejection10k(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  double db = 0;
  for (auto _ : state) db = rejection_db<Converter>(rate, 10000);
  state.counters["rejection_db"] = db;
  state.counters["passband_1k_db"] = rejection_db<Converter>(rate, 1000);
}

BENCHMARK(BM_Throughput<Ours>)->Name("throughput/ours")->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Throughput<Speex>)->Name("throughput/speexdsp_q4")->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Throughput<Soxr>)->Name("throughput/soxr_hq")->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);
// The level does not depend on timing, so one iteration is enough.
BENCHMARK(BM_Rejection10k<Ours>)->Name("rejection/ours")->Arg(48000)->Arg(44100)->Iterations(1);
BENCHMARK(BM_Rejection10k<Speex>)->Name("rejection/speexdsp_q4")->Arg(48000)->Arg(44100)->Iterations(1);
BENCHMARK(BM_Rejection10k<Soxr>)->Name("rejection/soxr_hq")->Arg(48000)->Arg(44100)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
