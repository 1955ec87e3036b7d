// The audio I/O layer that capture stands on, as narrow as capture needs it: a host lists its
// output devices (and names a default one); a device has a name, an id and a default output
// configuration, and builds an input stream that records what the device plays (loopback);
// a stream delivers interleaved samples in its own format to a data callback and reports
// failures to an error callback, both on the stream's own thread.
//
// Two hosts implement it: PulseAudio (pulse_host.h) and a scripted one for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace system_audio {

// Every sample format a device may report. Capture reads six of them (see stream_callbacks.h);
// the others exist so that a device reporting one can be named in the log and left out.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

std::string_view format_name(SampleFormat format);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// A host refuses these before it builds anything: a stream with no channels or no rate has
// nothing to deliver and would make the resampler's step 0.
std::optional<std::string> refuse_stream_config(const StreamConfig& config);

// One captured buffer, interleaved, in the format the stream was built for. Only the six
// formats capture reads are ever delivered.
using SampleBuffer = std::variant<std::span<const double>, std::span<const float>, std::span<const std::uint8_t>,
                                  std::span<const std::int32_t>, std::span<const std::int16_t>,
                                  std::span<const std::uint16_t>>;

enum class StreamErrorKind {
  Glitch,  // a buffer under/overrun or a gap in the captured data; the stream goes on
  Other,   // the stream is broken
};

struct StreamError {
  StreamErrorKind kind;
  std::string text;
};

using DataCallback = std::function<void(const SampleBuffer&)>;
using ErrorCallback = std::function<void(const StreamError&)>;

class Stream {
 public:
  // Stops the stream and waits for its thread: no callback runs after this returns.
  virtual ~Stream() = default;
  virtual base::Expected<void> play() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual base::Expected<std::string> name() const = 0;
  virtual std::optional<std::string> id() const = 0;
  virtual base::Expected<StreamConfig> default_output_config() const = 0;
  // Builds (does not start) an input stream that records what this device plays. The
  // callbacks belong to the stream from here on and are gone with it.
  virtual base::Expected<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                                      ErrorCallback error) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // The active output devices, in the host's enumeration order; an error when it cannot list.
  virtual base::Expected<std::vector<std::shared_ptr<Device>>> output_devices() = 0;
  // The default output device, or null when there is none (or the host cannot tell).
  virtual std::shared_ptr<Device> default_output_device() = 0;
};

// Makes the host a capture thread uses; called on that thread, which owns the host.
using HostFactory = std::function<std::unique_ptr<Host>()>;

// Monotonic time for chunk pacing, check intervals and the start's wait. Tests replace it with
// a virtual clock.
class Clock {
 public:
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;

  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(duration d) = 0;
  // Waits on `cv` (with `lock` held) until `ready()` holds or `timeout` of this clock has
  // passed; returns ready().
  virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration timeout,
                        const std::function<bool()>& ready) = 0;
};

// The process's steady clock.
std::shared_ptr<Clock> steady_clock();

// What a capture runs on: the host it records from and the clock it paces by.
struct CaptureEnv {
  HostFactory host;
  std::shared_ptr<Clock> clock;
};

}  // namespace system_audio
