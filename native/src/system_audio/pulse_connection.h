// One connection to the PulseAudio server (also served by PipeWire's PulseAudio server): a
// threaded main loop (one thread) with one context connected to the server. The PulseAudio host
// keeps one for listing the sinks and makes one for each stream.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace system_audio {

// How long connecting to the server, or opening a stream on it, may take.
inline constexpr auto kPulseConnectTimeout = std::chrono::seconds(5);

// The server's text for the context's last error.
std::string pulse_error(pa_context* ctx);

class PulseConnection {
 public:
  // Connects (never starting a sound server of its own); the loop's thread bears `thread_name`.
  static base::Expected<std::unique_ptr<PulseConnection>> open(const char* thread_name);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* context() const { return ctx_; }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  bool ready() const { return pa_context_get_state(ctx_) == PA_CONTEXT_READY; }  // with the lock held

  // With the lock held: waits until `done()` or the deadline; returns done().
  bool wait_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

  // With the lock held: runs `op` (which signals when finished) to its end or the deadline.
  bool finish(pa_operation* op);

  // Called on the loop's thread when a ready connection is lost.
  std::function<void(const std::string&)> on_lost;

 private:
  PulseConnection() = default;

  static void on_state(pa_context* ctx, void* ud);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool was_ready_ = false;
};

}  // namespace system_audio
