// The capture thread: opens every output device, answers the starter once with the outcome
// (the first device's rate, or an error), then in turns of about 20 ms pumps each device
// through its resampler, mixes the devices and sends 100 ms chunks of 16 kHz mono float
// samples, paced by the clock. It reopens all devices when one fails or the set of output
// devices changes, logs statistics every 10 s, and ends when asked to or when a chunk can no
// longer be delivered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/types.h"
#include "system_audio/audio_host.h"
#include "system_audio/capture_log.h"

namespace system_audio {

inline constexpr std::size_t kChunkSamples = 1600;               // 100 ms at 16 kHz
inline constexpr std::size_t kChunkBytes = kChunkSamples * 4;    // 6,400
inline constexpr std::size_t kPrimeSamples = 3200;               // 200 ms
inline constexpr auto kTurnPause = std::chrono::milliseconds(20);
inline constexpr auto kDeviceCheckEvery = std::chrono::seconds(2);
inline constexpr auto kStatisticsEvery = std::chrono::seconds(10);
inline constexpr auto kNoDeviceRetry = std::chrono::seconds(2);
inline constexpr auto kStopPoll = std::chrono::milliseconds(100);

inline constexpr const char* kNoDeviceError = "No output device could be recorded";

// The capture thread's one answer to its starter: the first opened device's rate, or an error.
using StartAck = base::Expected<std::uint32_t>;

namespace detail {
struct AckState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<StartAck> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

class AckSender {
 public:
  explicit AckSender(std::shared_ptr<detail::AckState> s) : s_(std::move(s)) {}
  AckSender(AckSender&&) noexcept = default;
  AckSender& operator=(AckSender&&) = delete;
  ~AckSender();
  // False when the starter no longer waits.
  bool send(StartAck ack);

 private:
  std::shared_ptr<detail::AckState> s_;
};

class AckReceiver {
 public:
  explicit AckReceiver(std::shared_ptr<detail::AckState> s) : s_(std::move(s)) {}
  AckReceiver(AckReceiver&&) noexcept = default;
  AckReceiver& operator=(AckReceiver&&) = delete;
  ~AckReceiver();
  // The answer, or nothing when `timeout` passed or the sender went away without one.
  std::optional<StartAck> wait(Clock& clock, Clock::duration timeout);

 private:
  std::shared_ptr<detail::AckState> s_;
};

std::pair<AckSender, AckReceiver> start_ack_queue();

// Where the chunks go: one call per chunk, in order. Answers false once nobody takes them any
// more (the page went away), which ends the capture.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Clamps each sample to [-1, 1] (NaN stays NaN) and writes it as 4 little-endian bytes.
base::Bytes encode_chunk(std::span<const float> samples);

struct CaptureInputs {
  ByteSink sink;
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<AckSender> ack;
  CaptureLog log;
};

// The body of the "system-audio" thread.
void capture_loop(Host& host, Clock& clock, CaptureInputs inputs);

}  // namespace system_audio
