/*
 * Runs open_output_devices over scripted fake devices and checks the three things it leaves
 * behind: the opened records, the attempted ids and the lines in the capture log. Each test gives
 * the fixture's host a list of devices, opens them through the fixture's log, then compares the
 * result with what the script should produce. The fakes call back on the test's own thread, so no
 * test has to wait for audio. An opened record keeps its stream alive, so the stream counts also
 * show who owns what.
 */
#include "system_audio/devices.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "support.h"

namespace system_audio {
namespace {

using fake::FakeDevice;
using fake::FakeHost;
using testing::log_messages;
using testing::TempDir;

class OpenDevices : public ::testing::Test {
 protected:
  // Reads the log file afresh on each call, so a test sees every line written so far, including
  // those of earlier openings in the same test.
  std::vector<std::string> lines() { return log_messages(dir.path() / kCaptureLogName); }
  // Declared before the log because the log is opened inside this folder; members are destroyed in
  // reverse, so the log goes before its folder does.
  TempDir dir;
  CaptureLog log = open_capture_log(dir.path());
  FakeHost host;
};

// Each bad device fails at a different stage: its sample format, the building of its stream, the
// start of its stream, or the reading of its configuration. Good devices stand first and last,
// which shows that a failure in between neither ends the loop nor reorders the survivors.
TEST_F(OpenDevices, FailedDevicesAreLoggedAndLeftOutTheOthersKeepTheirOrder) {
  auto speakers = FakeDevice::make("Speakers", 44100, SampleFormat::I16, 2);
  auto odd = FakeDevice::make("Odd", 48000, SampleFormat::U32);
  auto broken = FakeDevice::make("Broken", 48000);
  broken->build_error = "device busy";
  auto mute = FakeDevice::make("Mute", 48000);
  // This stream does get built and registered with the device; only play() fails, so the opener
  // has to destroy it again for the live count to return to 0.
  mute->play_error = "cannot start";
  auto no_config = FakeDevice::make("Headset", 48000);
  no_config->config = base::Error{"no default configuration"};
  auto hdmi = FakeDevice::make("HDMI", 48000, SampleFormat::F32, 8);
  host.set_devices({speakers, odd, broken, mute, no_config, hdmi});

  auto opened = open_output_devices(host, log);
  ASSERT_EQ(opened.devices.size(), 2u);
  EXPECT_EQ(opened.devices[0].name, "Speakers");
  EXPECT_EQ(opened.devices[0].rate, 44100u);
  EXPECT_EQ(opened.devices[1].name, "HDMI");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "recording 'Speakers' at 44100 Hz",
                         "could not record 'Odd': unsupported sample format U32",
                         "could not record 'Broken': device busy",
                         "could not record 'Mute': cannot start",
                         "could not record 'Headset': no default configuration",
                         "recording 'HDMI' at 48000 Hz",
                     }));
  // A stream that did not start was discarded; every device tried counts as attempted.
  EXPECT_EQ(mute->live_streams(), 0);
  EXPECT_EQ(opened.attempted_ids,
            (std::set<std::string>{"fake:Speakers", "fake:Odd", "fake:Broken", "fake:Mute", "fake:Headset", "fake:HDMI"}));
  // The stream was built with the device's own channel count and format, not with a mono float
  // configuration asked of the device.
  EXPECT_EQ(speakers->last_built().channels, 2);
  EXPECT_EQ(speakers->last_built().format, SampleFormat::I16);
}

TEST_F(OpenDevices, TheRecordStartsWithTheResamplerAtRest) {
  host.set_devices({FakeDevice::make("A", 44100)});
  auto opened = open_output_devices(host, log);
  ASSERT_EQ(opened.devices.size(), 1u);
  const auto& d = opened.devices[0];
  // The step is input samples per output sample at 16 kHz: 44100 / 16000 = 2.75625.
  EXPECT_EQ(d.resampler.step, 2.75625);
  EXPECT_EQ(d.resampler.position, 31.0);
  EXPECT_TRUE(d.resampler.output.empty());
  EXPECT_FALSE(d.primed);
  EXPECT_FALSE(d.failed->load());
  EXPECT_EQ(d.glitches->load(), 0u);
}

TEST_F(OpenDevices, ChannelCountsOfZeroAreRefusedAndMonoIsDownmixedAsOne) {
  auto none = std::make_shared<FakeDevice>("None", "fake:none", StreamConfig{0, 48000, SampleFormat::F32});
  auto zero_rate = std::make_shared<FakeDevice>("Zero", "fake:zero", StreamConfig{1, 0, SampleFormat::F32});
  auto mono = FakeDevice::make("Mono", 16000, SampleFormat::F32, 1);
  host.set_devices({none, zero_rate, mono});
  auto opened = open_output_devices(host, log);
  ASSERT_EQ(opened.devices.size(), 1u);
  EXPECT_EQ(lines()[0], "could not record 'None': the stream configuration has no channels");
  EXPECT_EQ(lines()[1], "could not record 'Zero': the stream configuration has a sample rate of 0");
  // The feed runs the data callback before it returns, so the block is already waiting and
  // try_receive needs no retry.
  mono->feed_floats({0.5f, -0.5f});
  auto block = opened.devices[0].receiver.try_receive();
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, (CaptureBlock{0.5f, -0.5f}));
}

// A missing name and a missing id fall back separately: the first device lacks both and gets the
// placeholder twice, the second lacks only its name and keeps its id "fake:x".
TEST_F(OpenDevices, NamesAndIdsThatCannotBeReadFallBack) {
  auto anonymous = std::make_shared<FakeDevice>(std::nullopt, std::nullopt, StreamConfig{2, 48000, SampleFormat::F32});
  auto unnamed = std::make_shared<FakeDevice>(std::nullopt, "fake:x", StreamConfig{2, 48000, SampleFormat::F32});
  host.set_devices({anonymous, unnamed});
  auto opened = open_output_devices(host, log);
  ASSERT_EQ(opened.devices.size(), 2u);
  EXPECT_EQ(opened.devices[0].name, "unknown device");
  EXPECT_EQ(opened.devices[0].id, "unknown device");
  EXPECT_EQ(opened.devices[1].id, "fake:x");
  EXPECT_EQ(lines()[0], "recording 'unknown device' at 48000 Hz");
}

// Ids need not be unique within a listing. An opener that skipped ids it had already seen would
// leave one stream here instead of two.
TEST_F(OpenDevices, TwoDevicesWithOneIdAreBothOpened) {
  auto a = std::make_shared<FakeDevice>("A", "same", StreamConfig{2, 48000, SampleFormat::F32});
  auto b = std::make_shared<FakeDevice>("B", "same", StreamConfig{2, 44100, SampleFormat::F32});
  host.set_devices({a, b});
  auto opened = open_output_devices(host, log);
  EXPECT_EQ(opened.devices.size(), 2u);
  EXPECT_EQ(a->live_streams() + b->live_streams(), 2);
}

TEST_F(OpenDevices, WithoutAListingTheDefaultDeviceAloneIsTried) {
  auto fallback = FakeDevice::make("Default", 48000);
  host.set_default(fallback);
  // The first round lists successfully but finds nothing, the second gets an error from the
  // listing; both must end at the default device.
  for (bool listing_fails : {false, true}) {
    host.set_devices({});
    host.set_listing_fails(listing_fails);
    auto opened = open_output_devices(host, log);
    ASSERT_EQ(opened.devices.size(), 1u);
    EXPECT_EQ(opened.devices[0].name, "Default");
  }
  // The listing still fails from the last round, so now there is neither a list nor a default. The
  // result is empty and adds no log line, which is why only the two earlier openings appear below.
  host.set_default(nullptr);
  auto nothing = open_output_devices(host, log);
  EXPECT_TRUE(nothing.devices.empty());
  EXPECT_EQ(lines(), (std::vector<std::string>{"recording 'Default' at 48000 Hz", "recording 'Default' at 48000 Hz"}));
}

TEST_F(OpenDevices, DiscardingTheRecordStopsTheStream) {
  auto a = FakeDevice::make("A", 48000);
  host.set_devices({a});
  {
    // The inner scope ends the record's life, and with it the stream; a feed afterwards reaches
    // nobody and returns 0.
    auto opened = open_output_devices(host, log);
    EXPECT_EQ(a->live_streams(), 1);
  }
  EXPECT_EQ(a->live_streams(), 0);
  EXPECT_EQ(a->feed_floats({0.1f}), 0);
}

}  // namespace
}  // namespace system_audio
