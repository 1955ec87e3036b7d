// System-audio capture: every output device recorded in loopback, brought to 16 kHz mono,
// mixed and streamed to the page in 100 ms chunks over a channel.
#pragma once

#include <cstdint>

#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/result.h"

namespace system_audio {

// The managed capture state (one per app).
class SystemAudioState {
 public:
  SystemAudioState() = default;
};

// The blocking work of `system_audio_start`: opens the capture log in the app's log folder,
// stops any running capture and starts a new one that sends chunks on `on_chunk`. Resolves with
// the first opened device's sample rate.
shell::Expected<std::uint32_t> start_capture_task(const shell::AppHandle& app, shell::Channel on_chunk);

// The blocking work of `system_audio_stop`: stops the running capture, if any, and waits for it.
void stop_capture_task(const shell::AppHandle& app);

}  // namespace system_audio
