// What runs on a device's stream thread: the data callback turns each captured buffer into one
// mono block (the mean of each frame) and queues it for the capture thread; the error callback
// counts glitches and marks the device failed on any other error.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "system_audio/audio_host.h"
#include "system_audio/block_queue.h"
#include "system_audio/capture_log.h"

namespace system_audio {

// One sample as a 32-bit float in [-1, 1] (integer formats scaled by their full range).
inline float sample_to_float(double s) { return static_cast<float>(s); }
inline float sample_to_float(float s) { return s; }
inline float sample_to_float(std::uint8_t s) { return static_cast<float>(static_cast<int>(s) - 128) * 0x1p-7f; }
inline float sample_to_float(std::int32_t s) { return static_cast<float>(s) * 0x1p-31f; }
inline float sample_to_float(std::int16_t s) { return static_cast<float>(s) * 0x1p-15f; }
inline float sample_to_float(std::uint16_t s) { return static_cast<float>(static_cast<int>(s) - 32768) * 0x1p-15f; }

// The mean of each frame of `channels` interleaved samples; a short last frame is divided by the
// full channel count too.
template <class T>
CaptureBlock downmix_frames(std::span<const T> samples, std::size_t channels) {
  const std::size_t frames = (samples.size() + channels - 1) / channels;
  const float divisor = static_cast<float>(channels);
  CaptureBlock block(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t begin = f * channels;
    const std::size_t end = std::min(begin + channels, samples.size());
    float sum = 0.0f;
    for (std::size_t s = begin; s < end; ++s) sum += sample_to_float(samples[s]);
    block[f] = sum / divisor;
  }
  return block;
}

// The data callback for a stream built in `format` with `channels` channels (at least 1), or
// nothing when capture cannot read that format.
std::optional<DataCallback> make_data_callback(SampleFormat format, BlockSender sender, std::size_t channels);

// What one stream's error callback holds.
struct ErrorCallbackState {
  std::string name;
  std::shared_ptr<std::atomic<bool>> failed;
  std::shared_ptr<std::atomic<std::uint64_t>> glitches;
  CaptureLog log;
};

void on_stream_error(const ErrorCallbackState& state, const StreamError& error);

}  // namespace system_audio
