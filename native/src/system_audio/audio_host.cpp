/*
 * Holds the parts of the audio layer that do not depend on a host: format names, the check of a
 * stream configuration and the real clock.
 */
#include "system_audio/audio_host.h"

#include <thread>

namespace system_audio {

std::string_view format_name(SampleFormat format) {
  // There is no default case, so compilers can warn when a new format lacks a name.
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U24: return "U24";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
    case SampleFormat::DsdU8: return "DsdU8";
    case SampleFormat::DsdU16: return "DsdU16";
    case SampleFormat::DsdU32: return "DsdU32";
  }
  return "unknown";
}

// Returns the reason for refusing, or nullopt when the configuration will do. Channels are tested
// first, so with both at 0 only they are named.
std::optional<std::string> refuse_stream_config(const StreamConfig& config) {
  if (config.channels == 0) return "the stream configuration has no channels";
  if (config.sample_rate == 0) return "the stream configuration has a sample rate of 0";
  return std::nullopt;
}

namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() override { return std::chrono::time_point_cast<duration>(std::chrono::steady_clock::now()); }
  void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration timeout,
                const std::function<bool()>& ready) override {
    // The predicate form waits on through spurious wake-ups and checks ready once more at the
    // timeout.
    return cv.wait_for(lock, timeout, ready);
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  // Made on the first call, even if threads race, then shared.
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace system_audio
