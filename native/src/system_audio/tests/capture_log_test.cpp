/*
 * Checks the capture log through real files in temporary folders. Each test opens a log with
 * `open_capture_log`, writes through `log_line`, then reads the file back or measures its size.
 * Together they fix the line format, the size limit, appending across openings, folder creation
 * and what happens when there is no log.
 */
#include "system_audio/capture_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "support.h"

namespace system_audio {
namespace {

using testing::log_messages;
using testing::TempDir;

void write_bytes(const std::filesystem::path& file, std::size_t n) {
  std::ofstream out(file, std::ios::binary);
  out << std::string(n, 'x');
}

TEST(CaptureLog, LinesAreSecondsSince1970ABlankAndTheMessage) {
  TempDir dir;
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  auto log = open_capture_log(dir.path());
  ASSERT_TRUE(log);
  log_line(log, "recording 'Speakers' at 48000 Hz");
  log_line(log, "stopped");
  std::ifstream in(dir.path() / kCaptureLogName, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex("(\\d+) recording 'Speakers' at 48000 Hz\n(\\d+) stopped\n")))
      << text;
  EXPECT_GE(std::stoll(m[1]), before);
  // `before` is cut to whole seconds and taken ahead of the opening, so it bounds the first stamp
  // from below; 5 s leaves room for a slow machine.
  EXPECT_LE(std::stoll(m[2]), before + 5);
}

TEST(CaptureLog, TheSizeLimitIsAppliedAtOpening) {
  struct Case {
    std::size_t size;
    bool kept;
  };
  // The two sizes straddle the limit: exactly 1,000,000 bytes stay, one byte more and the old
  // content is gone.
  for (const auto& c : {Case{1'000'000, true}, Case{1'000'001, false}}) {
    TempDir dir;
    const auto file = dir.path() / kCaptureLogName;
    write_bytes(file, c.size);
    auto log = open_capture_log(dir.path());
    log_line(log, "start (platform linux)");
    // The zeros only stand for a ten-digit stamp. The new line takes 34 bytes, so the file ends at
    // 1,000,034 or at 34.
    const auto expected = (c.kept ? c.size : 0) + std::string("0000000000 start (platform linux)\n").size();
    EXPECT_EQ(std::filesystem::file_size(file), expected) << c.size;
  }
}

TEST(CaptureLog, TwoOpeningsAppendToTheSameFile) {
  TempDir dir;
  log_line(open_capture_log(dir.path()), "first");
  log_line(open_capture_log(dir.path()), "second");
  EXPECT_EQ(log_messages(dir.path() / kCaptureLogName), (std::vector<std::string>{"first", "second"}));
}

TEST(CaptureLog, MissingFoldersAreCreated) {
  TempDir dir;
  const auto folder = dir.path() / "state" / "app" / "logs";
  auto log = open_capture_log(folder);
  ASSERT_TRUE(log);
  log_line(log, "hello");
  EXPECT_EQ(log_messages(folder / kCaptureLogName), std::vector<std::string>{"hello"});
}

TEST(CaptureLog, NoFolderOrAnUnusableOneGivesNoLogButStandardErrorStillGetsTheLine) {
  EXPECT_FALSE(open_capture_log(std::nullopt));
  TempDir dir;
  write_bytes(dir.path() / "file", 1);
  EXPECT_FALSE(open_capture_log(dir.path() / "file" / "logs"));  // a file where a folder should be

  ::testing::internal::CaptureStderr();
  // A null log is a valid argument: the line goes to standard error, with a prefix and no time
  // stamp.
  log_line(nullptr, "not capturing: No output device could be recorded");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[system-audio] not capturing: No output device could be recorded\n");
}

}  // namespace
}  // namespace system_audio
