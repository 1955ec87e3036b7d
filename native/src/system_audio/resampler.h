// Per-device resampling to the mix rate of 16 kHz: a 63-tap windowed-sinc low-pass filter
// (Blackman window, cut-off 7 kHz or half the device's rate, whichever is lower), evaluated at
// the two input values around a fractional read position that advances by rate / 16000 per
// output sample, with linear interpolation between the two filter outputs. The filter is
// evaluated once per input index that an output needs, several indices side by side.
//
// The arithmetic is fixed: 32-bit products summed in tap order, a 64-bit read position that is
// rebased by whole values after each block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace system_audio {

inline constexpr std::uint32_t kOutputRate = 16000;
inline constexpr std::size_t kTapCount = 63;
inline constexpr std::size_t kHalfTaps = (kTapCount - 1) / 2;
// The most 16 kHz samples a device may hold waiting for the mix (0.5 s).
inline constexpr std::size_t kOutputCap = 8000;

using Taps = std::array<float, kTapCount>;

// The filter before normalisation: Blackman-windowed sinc with the cut-off for `rate`.
Taps windowed_sinc(std::uint32_t rate);

// The filter for a device at `rate` Hz, normalised to a gain of 1 at 0 Hz.
Taps lowpass_taps(std::uint32_t rate);

// One device's resampler state.
struct Resampler {
  explicit Resampler(std::uint32_t rate);

  // Takes one block of mono values at the device's rate: counts them, keeps the peak, and
  // appends every 16 kHz sample it can make to `output`.
  void push(std::span<const float> block);
  // Keeps only the newest kOutputCap samples of `output`.
  void cap_output();

  Taps taps;
  std::vector<float> input;   // values at the device's rate not yet discarded; [0] is the oldest
  double step;                // input values per output sample
  std::size_t half = kHalfTaps;
  double position = static_cast<double>(kHalfTaps);  // read position in `input`
  std::vector<float> output;  // 16 kHz samples waiting for the mix
  std::uint64_t samples = 0;  // values received since the last report
  float peak = 0.0f;          // largest absolute value received since the last report

 private:
  void produce();
  std::vector<float> centres_;  // the filter at each input index of the current block
};

}  // namespace system_audio
