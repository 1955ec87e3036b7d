// System-audio capture: every output device recorded in loopback, brought to 16 kHz mono,
// mixed and handed in 100 ms chunks to a byte sink (the app's command glue forwards them to the
// page's channel).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "system_audio/audio_host.h"
#include "system_audio/capture.h"
#include "system_audio/capture_log.h"

namespace system_audio {

inline constexpr auto kStartTimeout = std::chrono::seconds(10);
inline constexpr const char* kStartTimeoutError = "Timed out opening the output devices";
inline constexpr const char* kStoppedBeforeStartError = "The capture was stopped before it started";

// The managed capture state (one per app): the running capture, if any, and the starts still
// opening their devices.
//
// Starts and stops take effect in the order of their tickets, whatever order their threads run
// in: a stop ends every capture and every opening start with an earlier ticket, and a start ends
// every earlier one. A start whose devices are still opening when it is ended answers as if it
// had started and been stopped at once (its rate, nothing left running); one ended before it
// began answers `kStoppedBeforeStartError`. So a quick start, stop, start never ends the newer
// capture.
class SystemAudioState {
 public:
  SystemAudioState();  // records from PulseAudio, paced by the steady clock
  explicit SystemAudioState(CaptureEnv env);
  // A capture still running is left to the end of the process.
  ~SystemAudioState();
  SystemAudioState(const SystemAudioState&) = delete;
  SystemAudioState& operator=(const SystemAudioState&) = delete;

  // The next ticket. The command glue takes one as each start or stop call arrives, before its
  // blocking work is scheduled.
  std::uint64_t ticket();

  // Stops any running capture, starts a new one that hands its chunks to `on_chunk`, and waits up to
  // 10 s for its devices to open. Returns the first opened device's sample rate, or the error.
  // Throws only when the state's lock cannot be taken. Without a ticket it takes one now.
  base::Expected<std::uint32_t> start(std::uint64_t ticket, ByteSink on_chunk, CaptureLog log);
  base::Expected<std::uint32_t> start(ByteSink on_chunk, CaptureLog log);

  // Stops the running capture, if any, and waits until its thread has ended; a start still opening
  // its devices is told to end (it waits for its own thread). Without a ticket it takes one now.
  void stop(std::uint64_t ticket);
  void stop();

  // Whether a capture is stored (it may have ended by itself since).
  bool has_capture();

 private:
  struct CaptureHandle {
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;
    std::uint64_t ticket = 0;

    CaptureHandle(std::shared_ptr<std::atomic<bool>> s, std::thread t, std::uint64_t k)
        : stop(std::move(s)), thread(std::move(t)), ticket(k) {}
    CaptureHandle(CaptureHandle&&) noexcept = default;
    CaptureHandle& operator=(CaptureHandle&& other) noexcept {
      if (this != &other) {
        release();
        stop = std::move(other.stop);
        thread = std::move(other.thread);
        ticket = other.ticket;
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

  // A start still waiting for its devices: its ticket, its capture's stop flag, and whether a later
  // start or stop ended it (the flag alone cannot tell: a capture also stops itself when its
  // page is gone).
  struct Opening {
    std::uint64_t ticket;
    std::shared_ptr<std::atomic<bool>> stop;
    bool ended = false;
  };

  // Ends the openings older than `ticket`. Needs mu_.
  void end_openings_before(std::uint64_t ticket);
  // Removes the start's opening; answers whether a later call ended it.
  bool finish_opening(std::uint64_t ticket);

  CaptureEnv env_;
  std::atomic<std::uint64_t> next_ticket_{1};
  std::mutex mu_;
  std::uint64_t latest_ = 0;            // the latest ticket that took effect; guarded by mu_
  std::vector<Opening> opening_;        // guarded by mu_
  std::optional<CaptureHandle> capture_;  // guarded by mu_
};

}  // namespace system_audio
