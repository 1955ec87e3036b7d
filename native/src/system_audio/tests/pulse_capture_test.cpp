// Capture against a real PulseAudio server of our own with two null sinks (48 kHz and 44.1 kHz).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>
#include <thread>

#include "private_pulse.h"
#include "support.h"
#include "system_audio/capture.h"
#include "system_audio/system_audio.h"
#include "test_support/ci.h"

namespace system_audio {
namespace {

using namespace std::chrono_literals;
using testing::ChunkSink;
using testing::contains;
using testing::eventually;
using testing::goertzel_amplitude;
using testing::log_messages;
using testing::PrivatePulse;
using testing::TempDir;
using testing::Tone;

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::pulseaudio_installed()) VEV_SKIP_UNLESS_CI("pulseaudio is not installed");
    pulse = std::make_unique<PrivatePulse>(std::vector<testing::NullSink>{
        {"spk48", "Speakers48", 48000},
        {"spk44", "Speakers44", 44100},
    });
    ASSERT_TRUE(pulse->ready()) << pulse->error();
  }
  void TearDown() override {
    if (state) state->stop();
    pulse.reset();
  }

  std::vector<std::string> lines() { return log_messages(dir.path() / kCaptureLogName); }
  base::Expected<std::uint32_t> start() { return state->start(sink.channel(), open_capture_log(dir.path())); }

  // Waits until the last half second of the mix carries each of these tones, then past the
  // devices' priming. A null sink's monitor may take up to its previous block time (about 2 s
  // when idle) to deliver its first audio, and each sink starts on its own.
  bool wait_for_tones(const std::vector<double>& hz) {
    const bool heard = eventually(
        [&] {
          const auto chunks = sink.chunks();
          if (chunks.size() < 5) return false;
          std::vector<float> last;
          for (auto k = chunks.size() - 5; k < chunks.size(); ++k) last.insert(last.end(), chunks[k].begin(), chunks[k].end());
          for (double f : hz) {
            if (goertzel_amplitude(last, f) < 0.1) return false;
          }
          return true;
        },
        10s);
    std::this_thread::sleep_for(300ms);
    return heard;
  }

  // The median over 100 ms pieces of the amplitude at `hz`: a level that a short dropout in the
  // test's own player (under heavy load) does not move.
  static double level(const std::vector<float>& samples, double hz) {
    std::vector<double> per_chunk;
    for (std::size_t k = 0; k + kChunkSamples <= samples.size(); k += kChunkSamples) {
      per_chunk.push_back(goertzel_amplitude({samples.begin() + k, samples.begin() + k + kChunkSamples}, hz));
    }
    std::nth_element(per_chunk.begin(), per_chunk.begin() + per_chunk.size() / 2, per_chunk.end());
    return per_chunk[per_chunk.size() / 2];
  }

  // The samples of the chunks that arrive in the next `span`.
  std::vector<float> record(std::chrono::milliseconds span) {
    const auto from = sink.count();
    std::this_thread::sleep_for(span);
    const auto chunks = sink.chunks();
    std::vector<float> out;
    for (std::size_t k = from; k < chunks.size(); ++k) out.insert(out.end(), chunks[k].begin(), chunks[k].end());
    return out;
  }

  TempDir dir;
  std::unique_ptr<PrivatePulse> pulse;
  std::unique_ptr<SystemAudioState> state = std::make_unique<SystemAudioState>();
  ChunkSink sink;
};

// A capture paced by the clock sends one chunk per 100 ms: never more than the time since the
// start allows, and 40 of them (4 s) well before a source at half that pace could (8 s). (A count
// in a fixed window also hangs on how soon the devices open and how busy the machine is.)
TEST_F(PulseCapture, StartsWithTheFirstSinksRateAndSendsChunksAtThePaceOfTheClock) {
  constexpr std::size_t kWanted = 40;
  const auto began = std::chrono::steady_clock::now();
  auto rate = start();
  ASSERT_TRUE(rate.ok()) << rate.error();
  EXPECT_EQ(*rate, 48000u);
  const bool in_time = eventually([&] { return sink.count() >= kWanted; }, 8s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  EXPECT_TRUE(in_time) << sink.count() << " chunks in " << took.count() << " ms: the capture stalled or runs slow";
  state->stop();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  const auto got = sink.count();
  EXPECT_LE(got, static_cast<std::size_t>(elapsed.count() / 100 + 1))
      << got << " chunks in " << elapsed.count() << " ms: faster than the clock";
  for (auto size : sink.sizes()) ASSERT_EQ(size, kChunkBytes);
  // Both sinks opened in order, and the capture ended with its stop (the line is written as its
  // thread ends).
  auto l = lines();
  l.resize(std::min<std::size_t>(l.size(), 4));
  EXPECT_EQ(l, (std::vector<std::string>{"start (platform linux)", "recording 'Speakers48' at 48000 Hz",
                                         "recording 'Speakers44' at 44100 Hz", "stopped"}));
}

TEST_F(PulseCapture, AToneInOneSinkArrivesAt1kHzWithItsLevel) {
  Tone tone("spk44", 1000, 0.5f, 44100);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_for_tones({1000}));
  const auto samples = record(2s);
  ASSERT_GE(samples.size(), 16000u);
  EXPECT_NEAR(level(samples, 1000), 0.5, 0.03);  // a stereo 0.5 sine, averaged to mono, at unity gain
  EXPECT_NEAR(testing::rms(samples), 0.5 / std::sqrt(2.0), 0.03);
  for (double other : {500.0, 1500.0, 2000.0, 4000.0}) EXPECT_LT(level(samples, other), 0.02) << other;
}

TEST_F(PulseCapture, TonesInBothSinksAreBothInTheMix) {
  Tone low("spk48", 1000, 0.3f, 48000);
  Tone high("spk44", 2500, 0.3f, 44100);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_for_tones({1000, 2500}));
  const auto samples = record(2s);
  ASSERT_GE(samples.size(), 16000u);
  EXPECT_NEAR(level(samples, 1000), 0.3, 0.03);
  EXPECT_NEAR(level(samples, 2500), 0.3, 0.03);
}

TEST_F(PulseCapture, ASinkAddedOrRemovedDuringCaptureReopensAndChunksGoOn) {
  ASSERT_TRUE(start().ok());
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(pulse->pactl({"load-module", "module-null-sink", "sink_name=spk3", "rate=32000",
                          "sink_properties=device.description=Third"}),
            0);
  ASSERT_TRUE(eventually([&] { return contains(lines(), "recording 'Third' at 32000 Hz"); }, 5s))
      << ::testing::PrintToString(lines());
  EXPECT_TRUE(contains(lines(), "output devices changed; reopening"));
  auto after = sink.count();
  ASSERT_TRUE(eventually([&] { return sink.count() >= after + 10; }, 3s));

  ASSERT_EQ(pulse->pactl({"unload-module", "module-null-sink"}), 0);  // every null sink goes
  ASSERT_EQ(pulse->pactl({"load-module", "module-null-sink", "sink_name=back", "rate=48000",
                          "sink_properties=device.description=Back"}),
            0);
  ASSERT_TRUE(eventually([&] { return contains(lines(), "recording 'Back' at 48000 Hz"); }, 8s))
      << ::testing::PrintToString(lines());
  after = sink.count();
  EXPECT_TRUE(eventually([&] { return sink.count() >= after + 10; }, 3s));
}

TEST_F(PulseCapture, TheServerGoingAwayNeverHangsTheCapture) {
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(eventually([&] { return sink.count() >= 3; }));
  pulse->kill_server();
  // Both streams break; whichever the capture thread sees first is named.
  EXPECT_TRUE(eventually(
      [&] {
        return contains(lines(), "'Speakers48' failed; reopening devices") ||
               contains(lines(), "'Speakers44' failed; reopening devices");
      },
      5s))
      << ::testing::PrintToString(lines());
  const auto began = std::chrono::steady_clock::now();
  state->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_EQ(lines().back(), "stopped");
}

TEST(PulseCaptureWithoutServer, FailsWithinTenSecondsAndLeavesNothingRunning) {
  if (!testing::pulseaudio_installed()) VEV_SKIP_UNLESS_CI("pulseaudio is not installed");
  TempDir dir;
  ::setenv("PULSE_SERVER", ("unix:" + (dir.path() / "no-such-socket").string()).c_str(), 1);
  const int threads_before = testing::thread_count();
  SystemAudioState state;
  ChunkSink sink;
  const auto began = std::chrono::steady_clock::now();
  auto rate = state.start(sink.channel(), open_capture_log(dir.path()));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error(), "No output device could be recorded");
  EXPECT_FALSE(state.has_capture());
  EXPECT_EQ(testing::thread_count(), threads_before);
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(log_messages(dir.path() / kCaptureLogName),
            (std::vector<std::string>{"start (platform linux)", "not capturing: No output device could be recorded"}));
}

}  // namespace
}  // namespace system_audio
