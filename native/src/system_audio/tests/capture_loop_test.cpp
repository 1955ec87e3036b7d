// The capture thread's body, run on the test's own thread against the fake host with virtual
// time: every 20 ms sleep advances the clock and hands control to the test's script.
#include "system_audio/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_host.h"
#include "support.h"

namespace system_audio {
namespace {

using namespace std::chrono_literals;
using fake::FakeDevice;
using fake::FakeHost;
using fake::VirtualClock;
using testing::ChunkSink;
using testing::contains;
using testing::log_messages;
using testing::TempDir;

class CaptureLoop : public ::testing::Test {
 protected:
  // Runs the capture until it ends. `script` runs after every sleep with the virtual time, in
  // milliseconds, since the loop began.
  void run(const std::function<void(long)>& script, bool stop_first = false) {
    start_ = clock.now();
    sink.on_chunk([this](std::size_t) { chunk_ms.push_back(elapsed_ms()); });
    clock.on_sleep = [&] {
      script(elapsed_ms());
      if (elapsed_ms() > 120'000) stop->store(true);  // a runaway test still ends
    };
    if (stop_first) stop->store(true);
    auto [sender, receiver] = start_ack_queue();
    capture_loop(host, clock, CaptureInputs{sink.channel(), stop, std::move(sender), log});
    ack = receiver.wait(clock, 0s);
  }

  long elapsed_ms() { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start_).count(); }
  std::vector<std::string> lines() { return log_messages(dir.path() / kCaptureLogName); }
  void stop_at(long ms, long now) {
    if (now >= ms) stop->store(true);
  }

  TempDir dir;
  CaptureLog log = open_capture_log(dir.path());
  FakeHost host;
  VirtualClock clock;
  ChunkSink sink;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<StartAck> ack;
  std::vector<long> chunk_ms;

 private:
  Clock::time_point start_;
};

bool silent(const std::vector<float>& chunk) {
  for (float v : chunk) {
    if (v != 0.0f) return false;
  }
  return true;
}

// How many leading samples hold `value` (within rounding) before the rest is silence; -1 when
// the chunk is neither.
int filled_then_silent(const std::vector<float>& chunk, float value) {
  std::size_t i = 0;
  while (i < chunk.size() && std::fabs(chunk[i] - value) < 1e-5f) ++i;
  for (std::size_t j = i; j < chunk.size(); ++j) {
    if (chunk[j] != 0.0f) return -1;
  }
  return static_cast<int>(i);
}

TEST_F(CaptureLoop, AnswersWithTheFirstRateAndPacesChunksEvery100ms) {
  host.set_devices({FakeDevice::make("A", 44100), FakeDevice::make("B", 48000)});
  run([&](long ms) { stop_at(1000, ms); });
  ASSERT_TRUE(ack && ack->ok());
  EXPECT_EQ(ack->value(), 44100u);
  // The first chunk goes in the first turn at least 100 ms after the opening; nothing plays, so
  // every chunk is silence, but chunks keep coming.
  EXPECT_EQ(chunk_ms, (std::vector<long>{100, 200, 300, 400, 500, 600, 700, 800, 900}));
  for (auto& c : sink.chunks()) EXPECT_TRUE(silent(c));
  for (auto s : sink.sizes()) EXPECT_EQ(s, 6400u);
  EXPECT_EQ(lines(), (std::vector<std::string>{"recording 'A' at 44100 Hz", "recording 'B' at 48000 Hz", "stopped"}));
}

TEST_F(CaptureLoop, ADeviceJoinsAt3200SamplesAndLeavesWhenItRunsShort) {
  // At 16 kHz the first 63 values fill the filter; after that each value gives one sample.
  auto dev = FakeDevice::make("A", 16000);
  host.set_devices({dev});
  const std::map<long, std::size_t> feed_at = {{100, 3262}, {200, 1}, {400, 1000}, {500, 3199}, {600, 1}};
  run([&](long ms) {
    if (auto it = feed_at.find(ms); it != feed_at.end()) dev->feed_floats(std::vector<float>(it->second, 0.5f));
    stop_at(650, ms);
  });
  const auto chunks = sink.chunks();
  ASSERT_EQ(chunks.size(), 6u);
  EXPECT_EQ(filled_then_silent(chunks[0], 0.5f), 0);     // 3,199 waiting: not yet
  EXPECT_EQ(filled_then_silent(chunks[1], 0.5f), 1600);  // 3,200: joins
  EXPECT_EQ(filled_then_silent(chunks[2], 0.5f), 1600);  // exactly 1,600 left: stays in
  EXPECT_EQ(filled_then_silent(chunks[3], 0.5f), 1000);  // 1,000: gives them, drops out
  EXPECT_EQ(filled_then_silent(chunks[4], 0.5f), 0);     // 3,199 again: still out
  EXPECT_EQ(filled_then_silent(chunks[5], 0.5f), 1600);  // 3,200: back in
}

TEST_F(CaptureLoop, AStalledLoopCatchesUpAndOnlyTheCappedAudioSurvives) {
  auto dev = FakeDevice::make("A", 48000);
  host.set_devices({dev});
  run([&](long ms) {
    dev->feed_floats(std::vector<float>(960, 0.25f));  // 20 ms at 48 kHz every turn
    if (ms == 1020) {
      clock.advance(2s);  // the thread did not run for 2 s; the stream kept delivering
      dev->feed_floats(std::vector<float>(96000, 0.25f));
    }
    stop_at(3500, ms);
  });
  const auto chunks = sink.chunks();
  std::size_t at_3020 = 0;
  std::size_t first = chunks.size();
  for (std::size_t k = 0; k < chunk_ms.size(); ++k) {
    if (chunk_ms[k] == 3020) {
      first = std::min(first, k);
      ++at_3020;
    }
  }
  EXPECT_EQ(at_3020, 20u);  // every chunk owed for the 2 s, back to back, none skipped
  ASSERT_EQ(first, 10u);
  for (std::size_t k = first; k < first + 20; ++k) {
    // 8,000 samples were kept: five chunks of audio, then silence while the device re-primes.
    EXPECT_EQ(filled_then_silent(chunks[k], 0.25f), k < first + 5 ? 1600 : 0) << k;
  }
  EXPECT_EQ(chunk_ms.back(), 3400);  // and then the usual pace again
}

TEST_F(CaptureLoop, TheMixIsAPlainSumClampedToOne) {
  auto a = FakeDevice::make("A", 16000);
  auto b = FakeDevice::make("B", 16000);
  host.set_devices({a, b});
  run([&](long ms) {
    const float sign = ms < 400 ? 1.0f : -1.0f;
    a->feed_floats(std::vector<float>(320, 0.7f * sign));
    b->feed_floats(std::vector<float>(320, 0.6f * sign));
    stop_at(800, ms);
  });
  const auto chunks = sink.chunks();
  ASSERT_GE(chunks.size(), 7u);
  EXPECT_EQ(filled_then_silent(chunks[2], 1.0f), 1600);
  EXPECT_EQ(filled_then_silent(chunks[6], -1.0f), 1600);
}

TEST(EncodeChunk, ClampsToOneAndPassesNaNAsLittleEndianFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in{1.5f, -2.0f, 0.25f, nan, -1.0f, std::numeric_limits<float>::infinity()};
  const auto bytes = encode_chunk(in);
  ASSERT_EQ(bytes.size(), 24u);
  std::vector<float> out(6);
  std::memcpy(out.data(), bytes.data(), 24);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[2], 0.25f);
  EXPECT_TRUE(std::isnan(out[3]));
  EXPECT_EQ(out[4], -1.0f);
  EXPECT_EQ(out[5], 1.0f);
  EXPECT_EQ(bytes[8], 0x00);  // 0.25f = 0x3E800000, low byte first
  EXPECT_EQ(bytes[11], 0x3E);
}

TEST_F(CaptureLoop, AFailedSendStopsTheCaptureForGood) {
  auto dev = FakeDevice::make("A", 48000);
  host.set_devices({dev});
  sink.refuse_after(3);
  run([&](long) {});
  EXPECT_EQ(sink.count(), 3u);
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(dev->live_streams(), 0);
  const auto l = lines();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "webview gone; stopping");
  EXPECT_EQ(l.back(), "stopped");
}

TEST_F(CaptureLoop, AFailedDeviceReopensEveryDevice) {
  auto a = FakeDevice::make("A", 48000);
  auto b = FakeDevice::make("B", 44100);
  host.set_devices({a, b});
  run([&](long ms) {
    if (ms == 500) {
      b->fail({StreamErrorKind::Other, "unplugged"});
      a->fail({StreamErrorKind::Other, "gone too"});
    }
    stop_at(800, ms);
  });
  EXPECT_EQ(a->builds(), 2);
  EXPECT_EQ(b->builds(), 2);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "recording 'A' at 48000 Hz",
                         "recording 'B' at 44100 Hz",
                         "'B' stream error: unplugged",
                         "'A' stream error: gone too",
                         "'A' failed; reopening devices",  // the first failed device in list order
                         "recording 'A' at 48000 Hz",
                         "recording 'B' at 44100 Hz",
                         "stopped",
                     }));
  // Pacing starts again from the reopening.
  EXPECT_EQ(chunk_ms, (std::vector<long>{100, 200, 300, 400, 500, 600, 700}));
}

TEST_F(CaptureLoop, GlitchesAreCountedAndEveryDeviceReportsEvery10s) {
  auto a = FakeDevice::make("A", 48000);
  auto b = FakeDevice::make("B", 44100);
  host.set_devices({a, b});
  run([&](long ms) {
    std::vector<float> block(960, 0.25f);
    block[7] = -0.734f;
    a->feed_floats(block);
    if (ms == 1000 || ms == 2000) a->fail({StreamErrorKind::Glitch, "overrun"});
    stop_at(10'100, ms);
  });
  EXPECT_EQ(a->builds(), 1);  // glitches never reopen
  const auto l = lines();
  EXPECT_TRUE(contains(l, "  'A': 480000 samples in 10 s, peak 0.734, glitches 2")) << ::testing::PrintToString(l);
  EXPECT_TRUE(contains(l, "  'B': 0 samples in 10 s, peak 0.000, glitches 0"));
}

TEST_F(CaptureLoop, ADeviceThatCannotOpenDoesNotCauseReopenings) {
  auto a = FakeDevice::make("A", 48000);
  auto odd = FakeDevice::make("Odd", 48000, SampleFormat::U32);
  auto busy = FakeDevice::make("Busy", 48000);
  busy->build_error = "device busy";
  host.set_devices({a, odd, busy});
  auto later = FakeDevice::make("Later", 44100);
  run([&](long ms) {
    if (ms == 10'000) host.set_devices({a, odd, busy, later});
    stop_at(12'100, ms);
  });
  const auto l = lines();
  EXPECT_TRUE(contains(l, "could not record 'Odd': unsupported sample format U32"));
  EXPECT_TRUE(contains(l, "could not record 'Busy': device busy"));
  // Ten seconds of checks found the same listing; the new device then counts as a change.
  EXPECT_EQ(busy->builds(), 2);
  EXPECT_EQ(a->builds(), 2);
  EXPECT_EQ(later->builds(), 1);
  EXPECT_EQ(std::count(l.begin(), l.end(), "output devices changed; reopening"), 1);
  EXPECT_GT(host.listings(), 5);
}

TEST_F(CaptureLoop, TheSameDevicesInAnotherOrderOrListedTwiceAreNoChange) {
  auto a = FakeDevice::make("A", 48000);
  auto b = FakeDevice::make("B", 48000);
  auto anonymous = std::make_shared<FakeDevice>("Anon", std::nullopt, StreamConfig{2, 48000, SampleFormat::F32});
  host.set_devices({a, b});
  run([&](long ms) {
    if (ms == 2000) host.set_devices({b, a});
    if (ms == 4000) host.set_devices({b, a, b});
    if (ms == 6000) host.set_devices({anonymous});  // lists no id at all: no verdict
    if (ms == 8000) host.set_devices({a});
    stop_at(9'000, ms);
  });
  const auto l = lines();
  EXPECT_EQ(std::count(l.begin(), l.end(), "output devices changed; reopening"), 1);
  EXPECT_EQ(a->builds(), 2);
  EXPECT_EQ(b->builds(), 1);
}

TEST_F(CaptureLoop, WithNoDeviceAtFirstTheStartFailsAndNothingElseIsLogged) {
  run([&](long) { FAIL() << "no turn may run"; });
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->error(), "No output device could be recorded");
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(sink.count(), 0u);
}

TEST_F(CaptureLoop, WithNoDeviceAtAReopeningItRetriesEvery2sWithoutChunks) {
  auto a = FakeDevice::make("A", 48000);
  host.set_devices({a});
  int openings_seen = 0;
  run([&](long ms) {
    if (ms == 300) {
      host.set_devices({});
      a->fail({StreamErrorKind::Other, "unplugged"});
    }
    if (ms == 3000) host.set_devices({a});
    openings_seen = a->builds();
    stop_at(4600, ms);
  });
  EXPECT_EQ(openings_seen, 2);
  // Down at 300 ms; retries at 2,300 (nothing) and 4,300 ms (found): no chunks in between.
  EXPECT_EQ(chunk_ms, (std::vector<long>{100, 200, 300, 4400, 4500}));
  // The wait is told once, not at every retry.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "recording 'A' at 48000 Hz",
                         "'A' stream error: unplugged",
                         "'A' failed; reopening devices",
                         "no output device could be recorded; trying again every 2 s",
                         "recording 'A' at 48000 Hz",
                         "stopped",
                     }));
}

TEST_F(CaptureLoop, StopWhileWaitingForDevicesEndsWithin100ms) {
  auto a = FakeDevice::make("A", 48000);
  host.set_devices({a});
  long ended = 0;
  run([&](long ms) {
    if (ms == 300) {
      host.set_devices({});
      a->fail({StreamErrorKind::Other, "unplugged"});
    }
    stop_at(1000, ms);
    ended = ms;
  });
  EXPECT_LE(ended, 1000);
  EXPECT_EQ(lines().back(), "stopped");
}

TEST_F(CaptureLoop, StopBeforeTheFirstOpeningSendsNoAnswer) {
  auto a = FakeDevice::make("A", 48000);
  host.set_devices({a});
  run([](long) {}, /*stop_first=*/true);
  EXPECT_FALSE(ack.has_value());
  EXPECT_EQ(a->builds(), 0);
  EXPECT_EQ(lines(), std::vector<std::string>{"stopped"});
}

}  // namespace
}  // namespace system_audio
