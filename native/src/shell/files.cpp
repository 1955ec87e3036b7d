/*
 * Replaces files whole, from bytes in memory or an open descriptor, by filling a temporary beside
 * the target and renaming it over. Both writers keep one order: create, set permissions, write,
 * flush, close, rename, flush the folder. A failure up to the rename unlinks the temporary and
 * leaves the old target in place. `temp_prefix` names the temporaries for both writers and lets
 * `remove_stray_temporaries` recognise leftovers.
 */
#include "shell/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace shell {
namespace fs = std::filesystem;

std::string errno_text(int e) { return std::strerror(e); }

namespace {

std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

// Goes on after a short write or an interrupting signal. On false, `errno` still holds the reason
// for the caller's message.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Read without changing it: umask() itself would briefly change it for every thread.
mode_t current_umask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  // Used when /proc cannot be read or shows no Umask line.
  return 022;
}

}  // namespace

Expected<void> write_file_atomic(const fs::path& target, std::span<const std::uint8_t> bytes, mode_t mode,
                                 FileMode how) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // In the target's own folder, because rename works only within one file system.
  std::string tmpl = (dir / (temp_prefix(target) + "XXXXXX")).string();
  // mkostemp overwrites the six X's in place, so `tmpl` holds the real name from here on.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Error{"cannot write " + target.string() + ": " + errno_text(errno)};
  auto fail = [&](const char* step) {
    // Saved first, since close and unlink may overwrite it.
    const int e = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Error{"cannot write " + target.string() + " (" + step + "): " + errno_text(e)};
  };
  // A new file gets `mode` less the umask, as an ordinary create would; a replaced file keeps
  // its bits.
  struct stat old {};
  mode_t bits;
  if (how == FileMode::Exact) {
    bits = mode;
  } else if (::stat(target.c_str(), &old) == 0) {
    bits = old.st_mode & 07777;
  } else {
    // For example, 0666 under a umask of 022 gives 0644.
    bits = mode & ~current_umask();
  }
  // mkostemp creates the file as 0600. fchmod ignores the umask, so the bits chosen above apply
  // exactly.
  if (::fchmod(fd, bits) != 0) return fail("permissions");
  if (!write_all(fd, bytes)) return fail("write");
  // Must precede the rename, or after a crash the target's name could stand for data that never
  // reached the disk.
  if (::fsync(fd) != 0) return fail("flush");
  // The descriptor is not to be closed twice, so from here on errors unlink by hand instead of
  // going through `fail`.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return Error{"cannot write " + target.string() + " (close): " + errno_text(e)};
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return Error{"cannot write " + target.string() + " (replace): " + errno_text(e)};
  }
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Expected<void> copy_file_atomic(int from, std::uint64_t size, const std::string& from_name, const fs::path& target,
                                mode_t mode) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string tmpl = (dir / (temp_prefix(target) + "XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Error{"cannot write " + target.string() + ": " + errno_text(errno)};
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Error{"cannot copy " + from_name + " to " + target.string() + ": " + why};
  };
  // Unlike in `write_file_atomic`, a replaced file's own bits are not kept.
  if (::fchmod(fd, mode & ~current_umask()) != 0) return fail(errno_text(errno));
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t copied = 0;
  while (copied < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - copied));
    // Reads at an explicit offset, so the position of `from` is neither used nor moved. With full
    // reads, 2.5 MiB arrives as 1, 1 and 0.5 MiB.
    const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(copied));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    if (n == 0) break;
    if (!write_all(fd, {buffer.data(), static_cast<std::size_t>(n)})) return fail(errno_text(errno));
    copied += static_cast<std::uint64_t>(n);
  }
  struct stat st {};
  // A source that shrank leaves `copied` short; one that grew still yields `size` bytes and is
  // caught by fstat.
  if (copied != size || ::fstat(from, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size) {
    return fail("the file changed while it was being copied");
  }
  if (::fsync(fd) != 0) return fail(errno_text(errno));
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return Error{"cannot copy " + from_name + " to " + target.string() + ": " + errno_text(e)};
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return Error{"cannot copy " + from_name + " to " + target.string() + " (replace): " + errno_text(e)};
  }
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void remove_stray_temporaries(const fs::path& target) {
  std::error_code ec;
  const std::string prefix = temp_prefix(target);
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // Six is the length of mkostemp's suffix. Age is not checked, so call this while no write to
    // `target` is under way.
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) fs::remove(entry.path(), ec);
  }
}

}  // namespace shell
