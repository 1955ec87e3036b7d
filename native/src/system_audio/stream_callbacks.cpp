/*
 * Builds the callbacks' behaviour for a capture stream. The sample format is resolved to a C++
 * type once, when the callback is made, and each buffer is then downmixed and sent without another
 * switch. Errors go to shared counters and flags that other threads can read.
 */
#include "system_audio/stream_callbacks.h"

#include <utility>

namespace system_audio {

namespace {

template <class T>
DataCallback data_callback_for(BlockSender sender, std::size_t channels) {
  return [sender = std::move(sender), channels](const SampleBuffer& buffer) {
    // A buffer holding another sample type gives null here and is ignored, not reinterpreted.
    if (const auto* samples = std::get_if<std::span<const T>>(&buffer)) {
      sender.send(downmix_frames(*samples, channels));  // a closed queue drops it silently
    }
  };
}

}  // namespace

std::optional<DataCallback> make_data_callback(SampleFormat format, BlockSender sender, std::size_t channels) {
  switch (format) {
    case SampleFormat::F64:
      return data_callback_for<double>(std::move(sender), channels);
    case SampleFormat::F32:
      return data_callback_for<float>(std::move(sender), channels);
    case SampleFormat::U8:
      return data_callback_for<std::uint8_t>(std::move(sender), channels);
    case SampleFormat::I32:
      return data_callback_for<std::int32_t>(std::move(sender), channels);
    case SampleFormat::I16:
      return data_callback_for<std::int16_t>(std::move(sender), channels);
    case SampleFormat::U16:
      return data_callback_for<std::uint16_t>(std::move(sender), channels);
    default:
      return std::nullopt;
  }
}

void on_stream_error(const ErrorCallbackState& state, const StreamError& error) {
  if (error.kind == StreamErrorKind::Glitch) {
    // Returns before the log and the failed flag, so a gap in the audio does not end the device.
    state.glitches->fetch_add(1);
    return;
  }
  log_line(state.log, "'" + state.name + "' stream error: " + error.text);
  state.failed->store(true);
}

}  // namespace system_audio
