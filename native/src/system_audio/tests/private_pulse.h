// A private PulseAudio server for tests and benchmarks: its own runtime folder and home, null
// sinks as output devices, stopped by its PID. Also a tone player and a Goertzel detector.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace system_audio::testing {

// Whether the pulseaudio program is installed; tests that need a server skip without it (and fail
// under CI).
bool pulseaudio_installed();

struct NullSink {
  std::string name;
  std::string description;
  std::uint32_t rate;
};

class PrivatePulse {
 public:
  // Starts the server with these sinks (the first is the default) and waits until it answers.
  // Points this process's PulseAudio clients at it (PULSE_SERVER).
  explicit PrivatePulse(std::vector<NullSink> sinks);
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  std::string server() const { return "unix:" + (runtime_ / "pulse" / "native").string(); }

  // Runs pactl against this server; returns its exit status.
  int pactl(const std::vector<std::string>& args) const;
  // Runs pactl and answers what it printed, or nothing when it failed.
  std::optional<std::string> pactl_output(const std::vector<std::string>& args) const;
  // Loads a null sink; answers its module's index (for unloading that one alone), or -1.
  int load_null_sink(const std::string& name, const std::string& description, std::uint32_t rate) const;
  // Stops the server now (SIGTERM, then SIGKILL), as a crash or a logout would.
  void kill_server();
  // Starts the server again on the same socket, with the sinks it began with; false when it
  // does not answer within 15 s.
  bool restart_server();

 private:
  std::filesystem::path root_;
  std::filesystem::path runtime_;
  std::filesystem::path home_;
  std::vector<NullSink> sinks_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string error_;
};

// Plays a sine into a sink, from its own thread, until destroyed.
class Tone {
 public:
  Tone(const std::string& sink, double hz, float amplitude, std::uint32_t rate);
  ~Tone();
  bool playing() const { return playing_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> playing_{false};
  std::thread thread_;
};

// The amplitude of the `hz` component of 16 kHz samples.
double goertzel_amplitude(const std::vector<float>& samples, double hz, double rate = 16000.0);

double rms(const std::vector<float>& samples);

// How many threads this process has.
int thread_count();

}  // namespace system_audio::testing
