#include "system_audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

// The filter centred on each of `count` input positions, every sum taken in tap order. The
// sums run side by side so that they do not wait on each other; each one is still the plain
// in-order sum.
template <std::size_t N>
void filter_at(const Taps& taps, const float* const* windows, float* out) {
  float acc[N] = {};
  for (std::size_t k = 0; k < kTapCount; ++k) {
    const float t = taps[k];
    for (std::size_t j = 0; j < N; ++j) acc[j] += t * windows[j][k];
  }
  for (std::size_t j = 0; j < N; ++j) out[j] = acc[j];
}

}  // namespace

void Resampler::produce() {
  constexpr std::size_t kBatch = 4;  // output samples computed together
  const std::size_t size = input.size();
  const float* in = input.data();
  auto i = static_cast<std::size_t>(position);  // position >= half, so this is its floor
  while (i + half + 1 < size) {
    const float* windows[2 * kBatch];
    float weights[kBatch];
    std::size_t count = 0;
    while (count < kBatch && i + half + 1 < size) {
      windows[2 * count] = in + (i - half);          // A: centred on i
      windows[2 * count + 1] = in + (i - half + 1);  // B: centred on i + 1
      weights[count] = static_cast<float>(position - static_cast<double>(i));
      ++count;
      position += step;
      i = static_cast<std::size_t>(position);
    }
    float sums[2 * kBatch];
    if (count == kBatch) {
      filter_at<2 * kBatch>(taps, windows, sums);
    } else {
      for (std::size_t j = 0; j < count; ++j) filter_at<2>(taps, windows + 2 * j, sums + 2 * j);
    }
    for (std::size_t j = 0; j < count; ++j) {
      const float a = sums[2 * j];
      const float b = sums[2 * j + 1];
      output.push_back((b - a) * weights[j] + a);
    }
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
