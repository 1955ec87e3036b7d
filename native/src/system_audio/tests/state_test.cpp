// Start and stop of a capture with real threads, against the fake host. Virtual time runs
// 20 times faster than real time here.
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "fake_host.h"
#include "support.h"
#include "system_audio/system_audio.h"

namespace system_audio {
namespace {

using namespace std::chrono_literals;
using fake::FakeDevice;
using fake::FakeHost;
using fake::FirstBuildGate;
using fake::VirtualClock;
using testing::ChunkSink;
using testing::contains;
using testing::eventually;
using testing::log_messages;
using testing::TempDir;

class CaptureState : public ::testing::Test {
 protected:
  std::vector<std::string> lines() { return log_messages(dir.path() / kCaptureLogName); }
  CaptureLog new_log() { return open_capture_log(dir.path()); }

  TempDir dir;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(0.05);
  SystemAudioState state{CaptureEnv{fake::factory_for(host), clock}};
};

TEST_F(CaptureState, StartAnswersTheFirstRateAndStopEndsTheThread) {
  auto a = FakeDevice::make("A", 44100);
  host->set_devices({a, FakeDevice::make("B", 48000)});
  ChunkSink sink;
  auto rate = state.start(sink.channel(), new_log());
  ASSERT_TRUE(rate.ok()) << rate.error();
  EXPECT_EQ(*rate, 44100u);
  EXPECT_TRUE(state.has_capture());
  EXPECT_TRUE(eventually([&] { return sink.count() >= 3; }));
  state.stop();
  EXPECT_FALSE(state.has_capture());
  EXPECT_EQ(a->live_streams(), 0);  // the thread has ended and closed its devices
  const auto after_stop = sink.count();
  state.stop();  // nothing running: returns at once, writes nothing
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sink.count(), after_stop);
  EXPECT_EQ(lines(), (std::vector<std::string>{"start (platform linux)", "recording 'A' at 44100 Hz",
                                               "recording 'B' at 48000 Hz", "stopped"}));
}

TEST_F(CaptureState, AStartEndsTheRunningCaptureBeforeItBegins) {
  host->set_devices({FakeDevice::make("A", 48000)});
  ChunkSink first;
  ChunkSink second;
  ASSERT_TRUE(state.start(first.channel(), new_log()).ok());
  ASSERT_TRUE(eventually([&] { return first.count() >= 1; }));
  ASSERT_TRUE(state.start(second.channel(), new_log()).ok());
  const auto first_count = first.count();
  ASSERT_TRUE(eventually([&] { return second.count() >= 3; }));
  EXPECT_EQ(first.count(), first_count);
  state.stop();
  const auto l = lines();
  EXPECT_EQ(l, (std::vector<std::string>{"start (platform linux)", "recording 'A' at 48000 Hz", "stopped",
                                         "start (platform linux)", "recording 'A' at 48000 Hz", "stopped"}));
}

TEST_F(CaptureState, NoDeviceFailsTheStartAndLeavesNothingRunning) {
  ChunkSink sink;
  auto rate = state.start(sink.channel(), new_log());
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error(), "No output device could be recorded");
  EXPECT_FALSE(state.has_capture());
  EXPECT_EQ(lines(), (std::vector<std::string>{"start (platform linux)",
                                               "not capturing: No output device could be recorded"}));
  state.stop();
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(CaptureState, OpeningThatTakesTooLongTimesOutAfterTheThreadHasEnded) {
  auto slow = FakeDevice::make("Slow", 48000);
  std::atomic<bool> release{false};
  slow->on_build = [&] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
  };
  host->set_devices({slow});
  // Frees the device once the start has given up, as a slow driver eventually would.
  std::thread driver([&] {
    eventually([&] { return contains(lines(), "not capturing: Timed out opening the output devices"); }, 10s);
    std::this_thread::sleep_for(50ms);
    release = true;
  });
  ChunkSink sink;
  auto rate = state.start(sink.channel(), new_log());
  driver.join();
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error(), "Timed out opening the output devices");
  EXPECT_TRUE(release.load());    // start waited for the thread to notice the stop
  EXPECT_EQ(slow->live_streams(), 0);
  EXPECT_FALSE(state.has_capture());
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(lines().back(), "stopped");
}

TEST_F(CaptureState, AThreadThatEndsWithoutAnsweringFailsTheStartAtOnce) {
  // Real time: a 10 s wait would show.
  SystemAudioState broken{CaptureEnv{[]() -> std::unique_ptr<Host> { throw std::runtime_error("no host"); },
                                     std::make_shared<VirtualClock>(1.0)}};
  ChunkSink sink;
  const auto began = std::chrono::steady_clock::now();
  auto rate = broken.start(sink.channel(), new_log());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error(), "Timed out opening the output devices");
  EXPECT_FALSE(broken.has_capture());
  broken.stop();
}

TEST_F(CaptureState, OverlappingStartsLeaveOneCapture) {
  auto a = FakeDevice::make("A", 48000);
  host->set_devices({a});
  ChunkSink one;
  ChunkSink two;
  base::Expected<std::uint32_t> r1 = base::Error{""};
  base::Expected<std::uint32_t> r2 = base::Error{""};
  std::latch go(2);
  std::thread t1([&] {
    go.arrive_and_wait();
    r1 = state.start(one.channel(), new_log());
  });
  std::thread t2([&] {
    go.arrive_and_wait();
    r2 = state.start(two.channel(), new_log());
  });
  t1.join();
  t2.join();
  // The later start keeps its capture; the earlier one was ended, before or after its devices opened.
  ASSERT_TRUE(r1.ok() || r2.ok());
  for (const auto* r : {&r1, &r2}) {
    if (!r->ok()) {
      EXPECT_EQ(r->error(), "The capture was stopped before it started");
    }
  }
  EXPECT_EQ(a->live_streams(), 1);
  // Both starts have answered, so the ended capture's thread has been joined: from here on only
  // the kept one sends. Once one sink has clearly grown, the other must not have grown at all.
  const auto c1 = one.count();
  const auto c2 = two.count();
  const auto grown = [](ChunkSink& sink, std::size_t from) { return sink.count() >= from + 5; };
  EXPECT_TRUE(eventually([&] { return grown(one, c1) || grown(two, c2); })) << "neither capture sends chunks";
  if (grown(one, c1)) {
    EXPECT_EQ(two.count(), c2);
  } else {
    EXPECT_EQ(one.count(), c1);
  }
  state.stop();
  EXPECT_EQ(a->live_streams(), 0);
}

TEST_F(CaptureState, ACaptureWhosePageIsGoneEndsByItselfAndStopStillWorks) {
  host->set_devices({FakeDevice::make("A", 48000)});
  ChunkSink sink;
  sink.refuse_after(2);
  ASSERT_TRUE(state.start(sink.channel(), new_log()).ok());
  ASSERT_TRUE(eventually([&] { return lines().back() == "stopped"; }));
  EXPECT_EQ(lines()[lines().size() - 2], "webview gone; stopping");
  EXPECT_TRUE(state.has_capture());  // its handle stays until the next stop or start
  state.stop();
  EXPECT_FALSE(state.has_capture());
}

TEST(CaptureStateAtExit, DroppingTheStateWithACaptureRunningDoesNotEndTheProcess) {
  EXPECT_EXIT(
      {
        auto host = std::make_shared<FakeHost>();
        host->set_devices({FakeDevice::make("A", 48000)});
        auto state = std::make_unique<SystemAudioState>(CaptureEnv{fake::factory_for(host), steady_clock()});
        ChunkSink sink;
        if (!state->start(sink.channel(), nullptr).ok()) std::_Exit(3);
        state.reset();  // the capture is left running, as at the end of the process
        const auto before = sink.count();
        std::_Exit(eventually([&] { return sink.count() >= before + 2; }) ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stop that arrives while a start is still opening its devices ends that start, so the start
// after the stop keeps its capture. The first start's devices open only after the second start has
// answered: the order in which a newer capture used to be ended by an older start.
TEST(CaptureOrder, AQuickStartStopStartKeepsTheSecondCapturesChunks) {
  TempDir dir;
  auto host = std::make_shared<FakeHost>();
  // Real time here: the first start waits for its devices far less than its 10 s limit.
  SystemAudioState state{CaptureEnv{fake::factory_for(host), std::make_shared<VirtualClock>(1.0)}};
  auto a = FakeDevice::make("A", 48000);
  FirstBuildGate gate(*a);
  host->set_devices({a});
  ChunkSink one;
  ChunkSink two;
  base::Expected<std::uint32_t> first = base::Error{"no answer"};
  std::thread starter([&] { first = state.start(one.channel(), open_capture_log(dir.path())); });
  ASSERT_TRUE(eventually([&] { return gate.entered(); }));

  state.stop();
  auto second = state.start(two.channel(), open_capture_log(dir.path()));
  ASSERT_TRUE(second.ok()) << second.error();
  gate.release();
  starter.join();

  EXPECT_TRUE(first.ok()) << "as if it had started and been stopped at once";
  const auto before = two.count();
  EXPECT_TRUE(eventually([&] { return two.count() >= before + 5; }, 3s)) << "the second capture was ended";
  EXPECT_EQ(one.count(), 0u);
  EXPECT_TRUE(state.has_capture());
  EXPECT_EQ(a->live_streams(), 1);
  state.stop();
  EXPECT_EQ(a->live_streams(), 0);
}

// Tickets order starts and stops as their calls arrived, whatever order their work runs in.
TEST(CaptureOrder, AStopOrdersByItsTicketNotByWhenItRuns) {
  TempDir dir;
  auto host = std::make_shared<FakeHost>();
  SystemAudioState state{CaptureEnv{fake::factory_for(host), std::make_shared<VirtualClock>(0.05)}};
  auto a = FakeDevice::make("A", 48000);
  host->set_devices({a});
  ChunkSink sink;

  // The start arrived first, but its work runs after the stop's: it never opens anything.
  const auto start_ticket = state.ticket();
  state.stop(state.ticket());
  auto rate = state.start(start_ticket, sink.channel(), open_capture_log(dir.path()));
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error(), "The capture was stopped before it started");
  EXPECT_EQ(a->builds(), 0);
  EXPECT_FALSE(state.has_capture());

  // The stop arrived first, but its work runs after the start's: the capture runs on.
  const auto stop_ticket = state.ticket();
  ASSERT_TRUE(state.start(state.ticket(), sink.channel(), open_capture_log(dir.path())).ok());
  state.stop(stop_ticket);
  EXPECT_TRUE(state.has_capture());
  EXPECT_EQ(a->live_streams(), 1);
  state.stop();
  EXPECT_FALSE(state.has_capture());
  EXPECT_EQ(log_messages(dir.path() / kCaptureLogName),
            (std::vector<std::string>{"not capturing: The capture was stopped before it started",
                                      "start (platform linux)", "recording 'A' at 48000 Hz", "stopped"}));
}

}  // namespace
}  // namespace system_audio
