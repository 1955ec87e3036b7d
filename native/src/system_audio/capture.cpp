/*
 * Runs the capture from opening the devices to delivering mixed chunks, and carries the one answer
 * back to the starter. capture_loop opens the devices, answers on the first attempt and hands each
 * opening to run_opening, which pumps, mixes and sends until it must stop or reopen. The
 * resamplers and their counters belong to the capture thread alone; the stream threads reach it
 * through queues and shared atomics. The stop flag is what finally ends the loop, so whatever
 * wants to end the capture has to set it.
 */
#include "system_audio/capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "system_audio/devices.h"

namespace system_audio {

// Wakes a waiting starter even when no answer was sent, so it need not sit out its timeout. s_ is
// null after a move, and then there is nobody to tell.
AckSender::~AckSender() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  s_->sender_gone = true;
  s_->cv.notify_all();
}

bool AckSender::send(StartAck ack) {
  std::lock_guard lock(s_->mu);
  if (s_->receiver_gone) return false;
  s_->value.emplace(std::move(ack));
  s_->cv.notify_all();
  return true;
}

AckReceiver::~AckReceiver() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  s_->receiver_gone = true;
}

// Waits for an answer or for the sender to go. The value is checked first afterwards, so an answer
// sent just before the sender was destroyed still arrives.
std::optional<StartAck> AckReceiver::wait(Clock& clock, Clock::duration timeout) {
  std::unique_lock lock(s_->mu);
  clock.wait_for(lock, s_->cv, timeout, [this] { return s_->value.has_value() || s_->sender_gone; });
  if (!s_->value) return std::nullopt;
  return std::move(s_->value);
}

std::pair<AckSender, AckReceiver> start_ack_queue() {
  auto s = std::make_shared<detail::AckState>();
  return {AckSender(s), AckReceiver(s)};
}

base::Bytes encode_chunk(std::span<const float> samples) {
  // memcpy below writes the bytes in the machine's own order, so the format holds only on a
  // little-endian target.
  static_assert(std::endian::native == std::endian::little, "chunks are little-endian floats");
  base::Bytes bytes(samples.size() * 4);
  std::uint8_t* out = bytes.data();
  for (float s : samples) {
    if (s < -1.0f) s = -1.0f;
    if (s > 1.0f) s = 1.0f;  // NaN fails both tests and passes unchanged
    std::memcpy(out, &s, 4);
    out += 4;
  }
  return bytes;
}

namespace {

// How many 16 kHz samples the elapsed time is worth, saturating at both ends.
std::uint64_t samples_due(Clock::duration elapsed) {
  const double due = std::chrono::duration<double>(elapsed).count() * static_cast<double>(kOutputRate);
  // Written as a negation so that NaN also ends here, along with zero and negative times.
  if (!(due > 0.0)) return 0;
  // The constant is 2^64; converting a double that large to a 64-bit integer would be undefined.
  if (due >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(due);
}

// The next chunk: each primed device's next 1,600 samples, summed. A device joins once it holds
// 3,200 samples and drops out again when it runs short.
std::vector<float> mix_chunk(std::vector<DeviceCapture>& devices) {
  std::vector<float> chunk(kChunkSamples, 0.0f);
  for (auto& d : devices) {
    auto& out = d.resampler.output;
    const std::size_t n = out.size();
    if (!d.primed) {
      if (n < kPrimeSamples) continue;
      d.primed = true;
    }
    // A device that runs short gives what it has and the rest of its share stays silent. With
    // 3,200 samples it fills two chunks and is still primed; the third finds 0, adds nothing and
    // unprimes it until 3,200 have gathered again.
    const std::size_t m = std::min(n, kChunkSamples);
    // The sum may leave [-1, 1] when several devices play; encode_chunk clamps it later.
    for (std::size_t i = 0; i < m; ++i) chunk[i] += out[i];
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(m));
    if (n < kChunkSamples) d.primed = false;
  }
  return chunk;
}

std::string statistics_line(DeviceCapture& d) {
  // Reading and clearing in one atomic step loses no glitch that a stream thread counts in
  // between.
  const std::uint64_t glitches = d.glitches->exchange(0);
  // Even the largest float needs only 43 characters in this format.
  char peak[64];
  std::snprintf(peak, sizeof peak, "%.3f", static_cast<double>(d.resampler.peak));
  std::string line = "  '" + d.name + "': " + std::to_string(d.resampler.samples) + " samples in 10 s, peak " +
                     peak + ", glitches " + std::to_string(glitches);
  d.resampler.samples = 0;
  d.resampler.peak = 0.0f;
  return line;
}

enum class OpeningEnd { Reopen, Stop };

// Runs turns over one opening until it must end.
OpeningEnd run_opening(Host& host, Clock& clock, CaptureInputs& in, OpenedDevices& opened) {
  auto& devices = opened.devices;
  const auto chunk_clock = clock.now();
  auto device_check = clock.now();
  auto statistics = clock.now();
  std::uint64_t sent = 0;
  for (;;) {
    if (in.stop->load()) return OpeningEnd::Stop;
    for (auto& d : devices) d.pump();

    const std::uint64_t target = samples_due(clock.now() - chunk_clock);
    // Chunks follow the clock and not the arriving audio, so silence is sent when no device is
    // primed. After 250 ms, 4,000 samples are due: two chunks go out and 800 wait for a later
    // turn. The comparison keeps the unsigned subtraction from wrapping.
    while ((target > sent ? target - sent : 0) >= kChunkSamples) {
      const auto chunk = mix_chunk(devices);
      const auto bytes = encode_chunk(chunk);
      if (!in.sink || !in.sink(std::span<const std::uint8_t>(bytes))) {
        log_line(in.log, "webview gone; stopping");
        // capture_loop ignores the returned value and looks at this flag, so without it the
        // devices would be opened again.
        in.stop->exchange(true);
        return OpeningEnd::Stop;
      }
      sent += kChunkSamples;
    }

    for (const auto& d : devices) {
      if (d.failed->load()) {
        log_line(in.log, "'" + d.name + "' failed; reopening devices");
        return OpeningEnd::Reopen;
      }
    }

    if (clock.now() - device_check >= kDeviceCheckEvery) {
      device_check = clock.now();
      const auto listed = listed_ids(list_output_devices(host));
      // An empty set is not taken as a change, since it may only mean that no device reported an
      // id.
      if (!listed.empty() && listed != opened.attempted_ids) {
        log_line(in.log, "output devices changed; reopening");
        return OpeningEnd::Reopen;
      }
    }

    if (clock.now() - statistics >= kStatisticsEvery) {
      statistics = clock.now();
      for (auto& d : devices) log_line(in.log, statistics_line(d));
    }

    clock.sleep_for(kTurnPause);
  }
}

}  // namespace

void capture_loop(Host& host, Clock& clock, CaptureInputs in) {
  bool waiting_logged = false;  // once per stretch without devices, however long it lasts
  for (;;) {
    if (in.stop->load()) {
      log_line(in.log, "stopped");
      in.ack.reset();  // a starter still waiting sees the queue closed
      return;
    }
    OpenedDevices opened = open_output_devices(host, in.log);
    if (opened.devices.empty()) {
      // Only the first opening still holds the ack. Failing there ends the thread with an error;
      // later failures are retried, because the starter has already been told that capture runs.
      if (in.ack) {
        (void)in.ack->send(base::Error{kNoDeviceError});
        in.ack.reset();
        return;
      }
      if (!waiting_logged) {
        log_line(in.log, "no output device could be recorded; trying again every 2 s");
        waiting_logged = true;
      }
      const auto deadline = clock.now() + kNoDeviceRetry;
      while (clock.now() < deadline && !in.stop->load()) clock.sleep_for(kStopPoll);
      continue;
    }
    waiting_logged = false;
    if (in.ack) {
      (void)in.ack->send(opened.devices.front().rate);  // ignored when the starter gave up
      in.ack.reset();
    }
    run_opening(host, clock, in, opened);
    // Every stream stops here, before the next opening; audio still waiting is lost.
  }
}

}  // namespace system_audio
