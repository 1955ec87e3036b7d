// System-audio capture: every output device recorded in loopback, brought to 16 kHz mono,
// mixed and streamed to the page in 100 ms chunks over a channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/result.h"
#include "system_audio/audio_host.h"
#include "system_audio/capture_log.h"

namespace system_audio {

inline constexpr auto kStartTimeout = std::chrono::seconds(10);
inline constexpr const char* kStartTimeoutError = "Timed out opening the output devices";

// The managed capture state (one per app): the running capture, if any.
class SystemAudioState {
 public:
  SystemAudioState();  // records from PulseAudio, paced by the steady clock
  explicit SystemAudioState(CaptureEnv env);
  // A capture still running is left to the end of the process.
  ~SystemAudioState();
  SystemAudioState(const SystemAudioState&) = delete;
  SystemAudioState& operator=(const SystemAudioState&) = delete;

  // Stops any running capture, starts a new one that sends chunks on `on_chunk`, and waits up to
  // 10 s for its devices to open. Returns the first opened device's sample rate, or the error.
  // Throws only when the state's lock cannot be taken.
  shell::Expected<std::uint32_t> start(shell::Channel on_chunk, CaptureLog log);

  // Stops the running capture, if any, and waits until its thread has ended.
  void stop();

  // Whether a capture is stored (it may have ended by itself since).
  bool has_capture();

 private:
  struct CaptureHandle {
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;

    CaptureHandle(std::shared_ptr<std::atomic<bool>> s, std::thread t) : stop(std::move(s)), thread(std::move(t)) {}
    CaptureHandle(CaptureHandle&&) noexcept = default;
    CaptureHandle& operator=(CaptureHandle&& other) noexcept {
      if (this != &other) {
        release();
        stop = std::move(other.stop);
        thread = std::move(other.thread);
      }
      return *this;
    }
    // Neither asks the thread to stop nor waits for it: a capture dropped unstopped runs on.
    ~CaptureHandle() { release(); }
    void release() {
      if (thread.joinable()) thread.detach();
    }
    void stop_and_join();
  };

  std::optional<CaptureHandle> take();

  CaptureEnv env_;
  std::mutex mu_;
  std::optional<CaptureHandle> capture_;
};

// The blocking work of `system_audio_start`: opens the capture log in the app's log folder,
// stops any running capture and starts a new one that sends chunks on `on_chunk`. Resolves with
// the first opened device's sample rate.
shell::Expected<std::uint32_t> start_capture_task(const shell::AppHandle& app, shell::Channel on_chunk);

// The blocking work of `system_audio_stop`: stops the running capture, if any, and waits for it.
void stop_capture_task(const shell::AppHandle& app);

}  // namespace system_audio
