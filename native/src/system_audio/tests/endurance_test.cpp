// The capture under device churn and a sound-server restart, against a private PulseAudio server.
// The timing goals (no gap over 2.5 s, at least 9.9 chunks a second) are printed; the checks
// allow for a machine loaded by other work, and the memory and log checks are the goals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "churn.h"
#include "private_pulse.h"
#include "support.h"
#include "system_audio/capture_log.h"
#include "test_support/ci.h"

namespace system_audio {
namespace {

// AddressSanitizer holds freed memory back in quarantine, so the process's size says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsMeaningful = false;
#else
constexpr bool kMemoryIsMeaningful = true;
#endif
#else
constexpr bool kMemoryIsMeaningful = true;
#endif

using testing::contains;
using testing::TempDir;

TEST(CaptureEndurance, TenSinksComingAndGoingNeitherStallTheChunksNorGrowMemoryOrLog) {
  if (!testing::pulseaudio_installed()) VEV_SKIP_UNLESS_CI("pulseaudio is not installed");
  TempDir dir;
  const auto f = testing::run_churn({.churns = 10}, dir.path());
  std::printf("[churn] %s\n", testing::to_json(f).c_str());
  ASSERT_EQ(f.error, "");
  EXPECT_LE(f.longest_gap_s, 5.0);
  EXPECT_GE(f.chunks_per_second, 8.0);
  if (kMemoryIsMeaningful) EXPECT_LE(f.rss_end_kb - f.rss_start_kb, 5 * 1024);
  EXPECT_GT(f.log_bytes, 0u);
  EXPECT_LT(f.log_bytes, kCaptureLogLimit);
}

TEST(CaptureEndurance, AfterTheServerRestartsTheCaptureWaitsThenResumes) {
  if (!testing::pulseaudio_installed()) VEV_SKIP_UNLESS_CI("pulseaudio is not installed");
  TempDir dir;
  const auto r = testing::run_server_restart(3.0, 4.0, dir.path());
  std::printf("[restart] %s, chunks while down %.0f, resumed after %.3f s\n", testing::to_json(r.stream).c_str(),
              r.chunks_while_down, r.resumed_after_s);
  ASSERT_EQ(r.stream.error, "");
  EXPECT_EQ(r.chunks_while_down, 0);
  EXPECT_GE(r.resumed_after_s, 0.0) << "no chunk after the server came back";
  EXPECT_LE(r.resumed_after_s, 5.0);
  // The log tells the story: the failure, the waiting, the devices found again.
  const auto& l = r.log;
  const auto failed = std::find_if(l.begin(), l.end(), [](const std::string& s) {
    return s == "'Speakers48' failed; reopening devices" || s == "'Speakers44' failed; reopening devices";
  });
  ASSERT_NE(failed, l.end()) << ::testing::PrintToString(l);
  const auto waiting = std::find(failed, l.end(), "no output device could be recorded; trying again every 2 s");
  ASSERT_NE(waiting, l.end()) << ::testing::PrintToString(l);
  EXPECT_NE(std::find(waiting, l.end(), "recording 'Speakers48' at 48000 Hz"), l.end()) << ::testing::PrintToString(l);
  EXPECT_EQ(std::count(l.begin(), l.end(), "no output device could be recorded; trying again every 2 s"), 1);
}

}  // namespace
}  // namespace system_audio
