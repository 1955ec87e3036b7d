// WAV input for the recogniser: a RIFF/WAVE reader over bytes in memory, and the decoding of a
// whole file into what whisper.cpp takes (mono 32-bit floats at 16 kHz, at least 1.1 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace offline_whisper {

inline constexpr std::uint32_t kTargetRate = 16000;
// 1.1 s: whisper.cpp refuses shorter input, so shorter audio is extended with silence.
inline constexpr std::size_t kMinSamples = 17600;
// whisper.cpp counts samples in a signed 32-bit integer.
inline constexpr std::size_t kMaxSamples = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

enum class SampleFormat { Int, Float };

struct WavSpec {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
};

// A RIFF/WAVE file held in memory, read in place. `open` refuses a header it cannot accept (no
// RIFF/WAVE, no fmt chunk before the data chunk, an unknown sample format, zero channels, float
// samples that are not 32 bits wide); the samples of the data chunk are then read in file order.
class WavReader {
 public:
  static base::Expected<WavReader> open(std::span<const std::uint8_t> bytes);

  const WavSpec& spec() const { return spec_; }
  // Samples (not frames) that the data chunk's length declares.
  std::size_t declared_samples() const { return declared_samples_; }
  // Samples whose bytes are all present; fewer than declared when the file ends early.
  std::size_t present_samples() const { return data_.size() / container_bytes_; }
  std::size_t container_bytes() const { return container_bytes_; }

  // Every integer sample as the WAVE format defines it (8-bit data is unsigned and centred by
  // subtracting 128), converted to the nearest float and multiplied by `scale`. Fails for the
  // first sample whose bytes are missing or whose layout is not supported.
  base::Expected<std::vector<float>> scale_int_samples(float scale) const;
  // Every 32-bit float sample, unchanged. Fails like `scale_int_samples`.
  base::Expected<std::vector<float>> float_samples() const;

 private:
  base::Expected<void> check_readable() const;

  WavSpec spec_;
  std::size_t container_bytes_ = 1;
  std::size_t declared_samples_ = 0;
  std::span<const std::uint8_t> data_;  // the data chunk's bytes that are present
};

// Frames of `channels` samples to one mean each; a short last frame is averaged over what it has.
std::vector<float> downmix_mean(const std::vector<float>& samples, std::size_t channels);

// Linear interpolation at positions i * step for i in [0, count); past the end the last input
// sample repeats. `input` must not be empty.
std::vector<float> resample_linear(const std::vector<float>& input, double step, std::size_t count);

// How many samples `resample_linear` makes from `length` samples at `rate` Hz.
std::size_t resampled_length(std::size_t length, std::uint32_t rate);

// A whole WAV file to mono 16 kHz floats, padded with silence to at least kMinSamples. Errors:
// "unreadable WAV audio: ..." (the header cannot be read, or the audio would be longer than
// `max_samples` at 16 kHz) and "corrupt WAV sample data: ..." (a sample cannot be read).
base::Expected<std::vector<float>> decode_wav(std::span<const std::uint8_t> bytes, std::size_t max_samples = kMaxSamples);

}  // namespace offline_whisper
