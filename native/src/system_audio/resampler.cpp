#include "system_audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif


namespace system_audio {

Taps windowed_sinc(std::uint32_t rate) {
  const double fc = std::min(7000.0 / static_cast<double>(rate), 0.5);
  const double last = static_cast<double>(kTapCount - 1);
  constexpr double pi = std::numbers::pi;
  Taps taps{};
  for (std::size_t n = 0; n < kTapCount; ++n) {
    const double x = static_cast<double>(n) - static_cast<double>(kHalfTaps);
    double h = 2.0 * fc;
    if (x != 0.0) {
      const double a = x * 2.0 * fc * pi;
      h = 2.0 * fc * std::sin(a) / a;
    }
    const double w = 0.42 - 0.5 * std::cos(2.0 * pi * static_cast<double>(n) / last) +
                     0.08 * std::cos(4.0 * pi * static_cast<double>(n) / last);
    taps[n] = static_cast<float>(w * h);
  }
  return taps;
}

Taps lowpass_taps(std::uint32_t rate) {
  Taps taps = windowed_sinc(rate);
  float sum = 0.0f;
  for (float t : taps) sum += t;
  for (float& t : taps) t /= sum;
  return taps;
}

Resampler::Resampler(std::uint32_t rate)
    : taps(lowpass_taps(rate)), step(static_cast<double>(rate) / static_cast<double>(kOutputRate)) {
  output.reserve(kOutputCap);
}

namespace {

// The filter centred on each input index in [first, last]: centres[c - first] is the sum over
// taps k of taps[k] * in[c - half + k], a 32-bit product added in tap order, one sum per centre.
// Neighbouring centres read neighbouring windows, so one unaligned load of W values feeds W sums
// at once; each sum still lives in its own lane and sees the same additions in the same order.
void filter_scalar(const Taps& taps, const float* window, std::size_t count, float* centres) {
  for (std::size_t c = 0; c < count; ++c) {
    float acc = 0.0f;
    for (std::size_t k = 0; k < kTapCount; ++k) acc += taps[k] * window[c + k];
    centres[c] = acc;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Several independent accumulators per pass keep the adder busy while each sum waits on its
// previous addition.
template <std::size_t kGroup>
__attribute__((target("avx"))) void filter_avx_group(const Taps& taps, const float* window, float* centres) {
  __m256 acc[kGroup];
  for (auto& v : acc) v = _mm256_setzero_ps();
  for (std::size_t k = 0; k < kTapCount; ++k) {
    const __m256 t = _mm256_broadcast_ss(&taps[k]);
    for (std::size_t g = 0; g < kGroup; ++g) {
      acc[g] = _mm256_add_ps(acc[g], _mm256_mul_ps(t, _mm256_loadu_ps(window + 8 * g + k)));
    }
  }
  for (std::size_t g = 0; g < kGroup; ++g) _mm256_storeu_ps(centres + 8 * g, acc[g]);
}

__attribute__((target("avx"))) void filter_avx(const Taps& taps, const float* window, std::size_t count,
                                                 float* centres) {
  std::size_t c = 0;
  for (; c + 64 <= count; c += 64) filter_avx_group<8>(taps, window + c, centres + c);
  for (; c + 32 <= count; c += 32) filter_avx_group<4>(taps, window + c, centres + c);
  for (; c + 8 <= count; c += 8) filter_avx_group<1>(taps, window + c, centres + c);
  if (c < count) {
    if (count >= 8) {
      filter_avx_group<1>(taps, window + count - 8, centres + count - 8);  // recomputes a few, same values
    } else {
      filter_scalar(taps, window + c, count - c, centres + c);
    }
  }
}

void filter_sse(const Taps& taps, const float* window, std::size_t count, float* centres) {
  std::size_t c = 0;
  for (; c + 16 <= count; c += 16) {
    __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (std::size_t k = 0; k < kTapCount; ++k) {
      const __m128 t = _mm_set1_ps(taps[k]);
      for (std::size_t g = 0; g < 4; ++g) {
        acc[g] = _mm_add_ps(acc[g], _mm_mul_ps(t, _mm_loadu_ps(window + c + 4 * g + k)));
      }
    }
    for (std::size_t g = 0; g < 4; ++g) _mm_storeu_ps(centres + c + 4 * g, acc[g]);
  }
  filter_scalar(taps, window + c, count - c, centres + c);
}

void filter_centres(const Taps& taps, const float* window, std::size_t count, float* centres) {
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) {
    filter_avx(taps, window, count, centres);
  } else {
    filter_sse(taps, window, count, centres);
  }
}
#else
void filter_centres(const Taps& taps, const float* window, std::size_t count, float* centres) {
  filter_scalar(taps, window, count, centres);
}
#endif

// The largest of `peak` and every |v|, where a NaN never replaces what is there.
float block_peak(std::span<const float> block, float peak) {
  std::size_t n = 0;
#if defined(__SSE2__)
  // MAXPS(x, p) is exactly (x > p ? x : p), NaN included, so the lanes follow the plain rule.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 p[4];
  for (auto& v : p) v = _mm_set1_ps(peak);
  for (; n + 16 <= block.size(); n += 16) {
    for (std::size_t g = 0; g < 4; ++g) {
      p[g] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(block.data() + n + 4 * g), magnitude), p[g]);
    }
  }
  alignas(16) float lanes[16];
  for (std::size_t g = 0; g < 4; ++g) _mm_store_ps(lanes + 4 * g, p[g]);
  for (float v : lanes) peak = v > peak ? v : peak;
#endif
  for (; n < block.size(); ++n) {
    const float a = std::fabs(block[n]);
    if (a > peak) peak = a;  // false for NaN, which leaves the peak as it was
  }
  return peak;
}

}  // namespace

void Resampler::produce() {
  const std::size_t size = input.size();
  // position >= half and far below 2^63, so the signed conversion (one instruction) is its floor.
  auto floor_of = [](double p) { return static_cast<std::size_t>(static_cast<std::int64_t>(p)); };
  std::size_t i = floor_of(position);
  if (i + half + 1 < size) {
    // Each output reads the filter centred on its input index (A) and on the next one (B); both
    // come from one pass over every centre from the first output's to the last one's B.
    const std::size_t first = i;
    const std::size_t last = size - half - 1;  // the last centre whose window is all present
    centres_.resize(last - first + 1);
    filter_centres(taps, input.data() + first - half, centres_.size(), centres_.data());
    const std::size_t before = output.size();
    output.resize(before + static_cast<std::size_t>(static_cast<double>(last - first) / step) + 2);
    float* out = output.data() + before;
    float* const end = output.data() + output.size();  // never reached; the bound has a spare slot
    while (i + half + 1 < size && out != end) {
      const float weight = static_cast<float>(position - static_cast<double>(i));
      const float a = centres_[i - first];
      const float b = centres_[i + 1 - first];
      *out++ = (b - a) * weight + a;
      position += step;
      i = floor_of(position);
    }
    output.resize(static_cast<std::size_t>(out - output.data()));
  }
  // Drop what no later evaluation reaches; whole numbers leave the fraction of position exact.
  const std::size_t consumed = i > kHalfTaps ? i - kHalfTaps : 0;
  input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(std::min(consumed, input.size())));
  position -= static_cast<double>(consumed);
}

void Resampler::push(std::span<const float> block) {
  samples += block.size();
  peak = block_peak(block, peak);
  input.insert(input.end(), block.begin(), block.end());
  produce();
}

void Resampler::cap_output() {
  if (output.size() > kOutputCap) {
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(output.size() - kOutputCap));
  }
}

}  // namespace system_audio
