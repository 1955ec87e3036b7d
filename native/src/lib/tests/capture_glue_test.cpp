// The capture commands' glue over the fake audio host: the log folder, the managed state and the
// page's channel as the capture's byte sink.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "fake_host.h"
#include "lib/services.h"
#include "lib/commands.h"
#include "support.h"
#include "system_audio/system_audio.h"
#include "test_support/calls.h"

namespace {

using system_audio::fake::FakeDevice;
using system_audio::fake::FakeHost;
using system_audio::fake::FirstBuildGate;
using system_audio::CaptureEnv;
using system_audio::kCaptureLogName;
using system_audio::SystemAudioState;
using system_audio::testing::eventually;
using system_audio::testing::log_messages;
using system_audio::testing::TempDir;

// The log goes to the app's log folder, opened (and trimmed) by every start, even one that fails.
TEST(StartCaptureTask, OpensTheLogInTheAppLogFolderEvenWhenTheStartFails) {
  TempDir dir;
  ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  auto core = std::make_shared<shell::AppCore>("org.example.test", 2);
  auto host = std::make_shared<FakeHost>();
  core->states.manage(std::make_shared<SystemAudioState>(CaptureEnv{system_audio::fake::factory_for(host), system_audio::steady_clock()}));
  shell::AppHandle app(core);
  const auto folder = dir.path() / "org.example.test" / "logs";
  std::filesystem::create_directories(folder);
  {
    std::ofstream big(folder / kCaptureLogName);
    big << std::string(1'000'001, 'x');
  }
  std::atomic<int> chunks{0};
  auto channel = shell::Channel::to_function([&](shell::ChannelMessage m) {
    if (std::holds_alternative<shell::Bytes>(m) && std::get<shell::Bytes>(m).size() == system_audio::kChunkBytes) ++chunks;
    return true;
  });
  auto rate = app::start_capture_task(app, 0, channel);
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error(), "No output device could be recorded");
  EXPECT_EQ(log_messages(folder / kCaptureLogName),
            (std::vector<std::string>{"start (platform linux)", "not capturing: No output device could be recorded"}));

  host->set_devices({FakeDevice::make("A", 48000)});
  rate = app::start_capture_task(app, 0, channel);
  ASSERT_TRUE(rate.ok());
  EXPECT_EQ(*rate, 48000u);
  EXPECT_TRUE(eventually([&] { return chunks.load() >= 2; }));  // the chunks reach the page's channel as bytes
  app::stop_capture_task(app, 0);
  app::stop_capture_task(app, 0);
  EXPECT_EQ(log_messages(folder / kCaptureLogName).back(), "stopped");
}

// Through the command table, as the page sends them: a stop that arrives while the first start is
// still opening its devices ends that start, and the second start keeps its capture even though
// the first start's devices open only after it has answered.
TEST(CaptureCommands, AQuickStartStopStartKeepsTheSecondCapturesChunks) {
  TempDir dir;
  ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  auto core = std::make_shared<shell::AppCore>("org.example.test", 2);
  auto host = std::make_shared<FakeHost>();
  auto state = std::make_shared<SystemAudioState>(CaptureEnv{system_audio::fake::factory_for(host), system_audio::steady_clock()});
  core->states.manage(state);
  shell::AppHandle app(core);
  auto a = FakeDevice::make("A", 48000);
  FirstBuildGate gate(*a);
  host->set_devices({a});

  std::atomic<int> first_chunks{0};
  std::atomic<int> second_chunks{0};
  auto channels = std::make_shared<testing_support::PageChannels>();
  channels->add(1, [&](shell::ChannelMessage) { return ++first_chunks, true; });
  channels->add(2, [&](shell::ChannelMessage) { return ++second_chunks, true; });
  auto dispatch = [&](shell::Invoke& call) { return app::invoke_handler(call, app, app::NativeServices::real()); };
  auto start = [&](std::uint64_t channel) {
    return testing_support::send(dispatch, {"system_audio_start", shell::Json{{"onChunk", {{"__channel__", channel}}}},
                                            {}, "main", channels});
  };

  auto first = start(1);
  ASSERT_TRUE(eventually([&] { return gate.entered(); }));
  auto stopped = testing_support::send(dispatch, {"system_audio_stop"});
  auto second = start(2);
  auto second_answer = second->wait();
  ASSERT_TRUE(second_answer && second_answer->ok);
  EXPECT_EQ(second_answer->json(), 48000);
  ASSERT_TRUE(stopped->wait() && stopped->peek()->ok);
  gate.release();
  ASSERT_TRUE(first->wait());  // answered either way; the page no longer listens to it

  const int before = second_chunks.load();
  EXPECT_TRUE(eventually([&] { return second_chunks.load() >= before + 5; })) << "the second capture was ended";
  EXPECT_EQ(first_chunks.load(), 0);
  EXPECT_EQ(a->live_streams(), 1);
  ASSERT_TRUE(testing_support::call(dispatch, {"system_audio_stop"}).ok);
  EXPECT_EQ(a->live_streams(), 0);
}

}  // namespace
