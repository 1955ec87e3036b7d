#include "system_audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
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

constexpr std::size_t kBatch = 8;  // output samples computed together

// For each of kBatch output samples j, the filter centred on its input index (A) and on the
// next one (B), from the windows starting at in + starts[j]. Every sum is the plain one: 32-bit
// products added in tap order. The sums only run side by side, in separate lanes or
// accumulators, so that they do not wait on each other.
#if defined(__SSE2__)
void filter_pairs(const Taps& taps, const float* in, const std::size_t* starts, float* a, float* b) {
  // Lane pairs [A, B] of one sample read neighbouring values: one 8-byte load per sample.
  constexpr std::size_t kVectors = kBatch / 2;
  __m128 acc[kVectors];
  for (auto& v : acc) v = _mm_setzero_ps();
  for (std::size_t k = 0; k < kTapCount; ++k) {
    const __m128 t = _mm_set1_ps(taps[k]);
    for (std::size_t v = 0; v < kVectors; ++v) {
      __m128 x = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(in + starts[2 * v] + k));
      x = _mm_loadh_pi(x, reinterpret_cast<const __m64*>(in + starts[2 * v + 1] + k));
      acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(t, x));
    }
  }
  alignas(16) float lanes[2 * kBatch];
  for (std::size_t v = 0; v < kVectors; ++v) _mm_store_ps(lanes + 4 * v, acc[v]);
  for (std::size_t j = 0; j < kBatch; ++j) {
    a[j] = lanes[2 * j];
    b[j] = lanes[2 * j + 1];
  }
}
#else
void filter_pairs(const Taps& taps, const float* in, const std::size_t* starts, float* a, float* b) {
  float acc[2 * kBatch] = {};
  for (std::size_t k = 0; k < kTapCount; ++k) {
    const float t = taps[k];
    for (std::size_t j = 0; j < kBatch; ++j) {
      acc[2 * j] += t * in[starts[j] + k];
      acc[2 * j + 1] += t * in[starts[j] + k + 1];
    }
  }
  for (std::size_t j = 0; j < kBatch; ++j) {
    a[j] = acc[2 * j];
    b[j] = acc[2 * j + 1];
  }
}
#endif

}  // namespace

void Resampler::produce() {
  const std::size_t size = input.size();
  auto i = static_cast<std::size_t>(position);  // position >= half, so this is its floor
  while (i + half + 1 < size) {
    std::size_t starts[kBatch];
    float weights[kBatch];
    std::size_t count = 0;
    while (count < kBatch && i + half + 1 < size) {
      starts[count] = i - half;
      weights[count] = static_cast<float>(position - static_cast<double>(i));
      ++count;
      position += step;
      i = static_cast<std::size_t>(position);
    }
    for (std::size_t j = count; j < kBatch; ++j) starts[j] = starts[0];  // unused lanes
    float a[kBatch];
    float b[kBatch];
    filter_pairs(taps, input.data(), starts, a, b);
    for (std::size_t j = 0; j < count; ++j) output.push_back((b[j] - a[j]) * weights[j] + a[j]);
  }
  // Drop what no later evaluation reaches; whole numbers leave the fraction of position exact.
  const std::size_t consumed = i > kHalfTaps ? i - kHalfTaps : 0;
  input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(std::min(consumed, input.size())));
  position -= static_cast<double>(consumed);
}

void Resampler::push(std::span<const float> block) {
  samples += block.size();
  for (float v : block) {
    const float a = std::fabs(v);
    if (a > peak) peak = a;  // false for NaN, which leaves the peak as it was
  }
  input.insert(input.end(), block.begin(), block.end());
  produce();
}

void Resampler::cap_output() {
  if (output.size() > kOutputCap) {
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(output.size() - kOutputCap));
  }
}

}  // namespace system_audio
