// Atomic writes as the disk answers them (a folder that cannot be flushed), and the start-up
// sweep of what killed writes left behind.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "shell/files/files.h"
#include "test_support/temp.h"

// fsync as the kernel answers it, except that a folder's fails with `folder_fsync_error` while
// that is set: the write path calls fsync itself, so this definition takes the place of the C
// library's in this test program.
static std::atomic<int> folder_fsync_error{0};
extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st {};
  if (const int e = folder_fsync_error.load(); e != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = e;
    return -1;
  }
  return real(fd);
}

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::read_text;
using testing_support::write_text;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(AtomicWrite, AFolderThatCannotBeFlushedFailsTheWriteUnlessItsFileSystemDoesNotFlushFolders) {
  TempDir dir;
  const fs::path target = dir.path() / "transcript.json";
  struct Case {
    int error;
    bool ok;
  } cases[] = {{0, true}, {EIO, false}, {ENOSPC, false}, {EINVAL, true}};
  for (const auto& c : cases) {
    folder_fsync_error = c.error;
    auto written = shell::write_file_atomic(target, bytes_of("{}"));
    folder_fsync_error = 0;
    EXPECT_EQ(static_cast<bool>(written), c.ok) << std::strerror(c.error);
    if (!written) {
      EXPECT_NE(written.error().find("flush the folder"), std::string::npos) << written.error();
      EXPECT_NE(written.error().find(std::strerror(c.error)), std::string::npos) << written.error();
    }
  }
}

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// `t` moved by `ms` milliseconds.
timespec shifted(timespec t, long ms) {
  long long ns = static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec + ms * 1'000'000LL;
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

void file_at(const fs::path& p, const timespec& modified, const std::string& text = "bytes") {
  fs::create_directories(p.parent_path());
  write_text(p, text);
  const timespec times[2] = {modified, modified};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_symlink() && e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

// The temporaries of killed writes go from every folder under the root; files that are not
// temporaries, temporaries of writes under way since the start, and whatever a link leads to stay.
TEST(StartUpSweep, RemovesOnlyOldTemporariesInEveryFolderWithoutFollowingLinks) {
  TempDir top;
  const fs::path root = top.path() / "VevurIviru";
  const fs::path outside = top.path() / "elsewhere";
  const timespec start = now();
  const timespec old = shifted(start, -60'000);
  const timespec just_before = shifted(start, -1);

  const std::set<std::string> swept = {
      ".recording.wav.tmp-Ab12Cd",
      "42/.queue.json.tmp-000000",
      "42/rec-1/.recording.wav.tmp-xYz789",
      "42/rec-1/.transcript.json.tmp-QQQQQQ",
      "42/rec-2/attachments/.photo 1.png.tmp-a1B2c3",
  };
  for (const auto& name : swept) file_at(root / name, old);
  file_at(root / "42/rec-3/.recording.wav.tmp-Late01", just_before);

  const std::set<std::string> kept = {
      "42/rec-1/recording.wav",          // the file itself
      "42/rec-1/recording.wav.tmp-abcdef",  // no leading dot
      "42/rec-1/.recording.wav.tmp-abcde",  // one letter short
      "42/rec-1/.recording.wav.tmp-abcdefg",  // one too many
      "42/rec-1/.recording.wav.tmp-ab_def",  // not a letter or digit
      "42/rec-1/..tmp-abcdef",              // no name before the tag
      "42/rec-1/.recording.wav.part-abcdef",  // another tag
  };
  for (const auto& name : kept) file_at(root / name, old);
  // A write under way: its temporary was made (or last written) at or after the start.
  const std::set<std::string> fresh = {"42/rec-4/.recording.wav.tmp-Fresh1", "42/rec-4/.transcript.json.tmp-Fresh2"};
  file_at(root / *fresh.begin(), start);
  file_at(root / *std::next(fresh.begin()), shifted(start, 5'000));

  // Links lead out of the root: one to a folder of old temporaries, one named as a temporary.
  file_at(outside / ".recording.wav.tmp-Out123", old);
  file_at(outside / "kept.wav", old);
  fs::create_directory_symlink(outside, root / "42/linked");
  fs::create_symlink(outside / "kept.wav", root / "42/.kept.wav.tmp-Link12");
  // A folder named as a temporary is a folder: gone through, not removed.
  file_at(root / "42/.old.tmp-dir123/.recording.wav.tmp-InDir1", old);

  EXPECT_EQ(shell::sweep_stray_temporaries(root, start), swept.size() + 2);

  std::set<std::string> expected = kept;
  expected.insert(fresh.begin(), fresh.end());
  EXPECT_EQ(files_under(root), expected);
  EXPECT_EQ(files_under(outside), (std::set<std::string>{".recording.wav.tmp-Out123", "kept.wav"}));
  EXPECT_TRUE(fs::is_symlink(root / "42/linked"));
  EXPECT_TRUE(fs::is_symlink(root / "42/.kept.wav.tmp-Link12"));
  EXPECT_TRUE(fs::is_directory(root / "42/.old.tmp-dir123"));
}

// The recordings folder itself may be a link (to another disk, say): it is swept where it leads.
// A missing folder is no error.
TEST(StartUpSweep, TheRootMayBeALinkAndMayBeMissing) {
  TempDir top;
  const fs::path real = top.path() / "disk" / "VevurIviru";
  file_at(real / "7/r/.recording.wav.tmp-abcdef", shifted(now(), -60'000));
  fs::create_directory_symlink(real, top.path() / "VevurIviru");
  EXPECT_EQ(shell::sweep_stray_temporaries(top.path() / "VevurIviru", now()), 1u);
  EXPECT_TRUE(files_under(real).empty());
  EXPECT_EQ(shell::sweep_stray_temporaries(top.path() / "missing", now()), 0u);
}

}  // namespace
