#include "shell/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace shell {
namespace fs = std::filesystem;

std::string errno_text(int e) { return std::strerror(e); }

namespace {

std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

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
  return 022;
}

}  // namespace

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Expected<AtomicFile> AtomicFile::create(const fs::path& target, mode_t mode, FileMode how) {
  AtomicFile file;
  file.target_ = target;
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string tmpl = (dir / (temp_prefix(target) + "XXXXXX")).string();
  file.fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (file.fd_ < 0) return Error{"cannot write " + target.string() + ": " + errno_text(errno)};
  file.temp_ = tmpl;
  // A new file gets `mode` less the umask, as an ordinary create would; a replaced file keeps
  // its bits.
  struct stat old {};
  mode_t bits;
  if (how == FileMode::Exact) {
    bits = mode;
  } else if (::stat(target.c_str(), &old) == 0) {
    bits = old.st_mode & 07777;
  } else {
    bits = mode & ~current_umask();
  }
  if (::fchmod(file.fd_, bits) != 0) return file.failure("permissions");
  return file;
}

Error AtomicFile::failure(const char* step) const {
  return Error{"cannot write " + target_.string() + " (" + step + "): " + errno_text(errno)};
}

Expected<void> AtomicFile::write(std::span<const std::uint8_t> bytes) {
  if (!write_all(fd_, bytes)) return failure("write");
  return {};
}

Expected<void> AtomicFile::commit() {
  if (::fsync(fd_) != 0) return failure("flush");
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return failure("close");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return failure("replace");
  temp_.clear();
  // The rename is durable only once the folder is flushed too: a folder that cannot be flushed
  // means the new file may be gone after a power cut, which the caller must hear of. (A folder
  // that may be written but not read cannot be opened for it; a file system that does not flush
  // folders says EINVAL.)
  const fs::path dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    const int rc = ::fsync(dfd);
    const int e = errno;
    ::close(dfd);
    if (rc != 0 && e != EINVAL) {
      errno = e;
      return failure("flush the folder");
    }
  }
  return {};
}

Expected<void> write_file_atomic(const fs::path& target, std::span<const std::uint8_t> bytes, mode_t mode,
                                 FileMode how) {
  auto file = AtomicFile::create(target, mode, how);
  if (!file) return Error{file.error()};
  if (auto w = file->write(bytes); !w) return w;
  return file->commit();
}

Expected<void> copy_file_atomic(int from, std::uint64_t size, const std::string& from_name, const fs::path& target,
                                mode_t mode) {
  auto file = AtomicFile::create(target, mode, FileMode::KeepExisting);
  if (!file) return Error{file.error()};
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t copied = 0;
  while (copied < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - copied));
    const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(copied));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"cannot copy " + from_name + " to " + target.string() + ": " + errno_text(errno)};
    if (n == 0) break;
    if (auto w = file->write({buffer.data(), static_cast<std::size_t>(n)}); !w) return w;
    copied += static_cast<std::uint64_t>(n);
  }
  struct stat st {};
  if (copied != size || ::fstat(from, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size) {
    return Error{"cannot copy " + from_name + " to " + target.string() + ": the file changed while it was being copied"};
  }
  return file->commit();
}

Expected<int> memory_file_new(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return Error{"cannot make a memory file: " + errno_text(errno)};
  return fd;
}

Expected<std::vector<std::uint8_t>> file_bytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Error{"cannot read a memory file: not a regular file"};
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return std::vector<std::uint8_t>();
  // Mapped and copied in one pass: reading into a vector would first fill it with zeros.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) return Error{"cannot read a memory file: " + errno_text(errno)};
  const auto* p = static_cast<const std::uint8_t*>(map);
  std::vector<std::uint8_t> out;
  out.reserve(size);  // not touched yet: its pages may still come as huge pages
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  const auto begin = (reinterpret_cast<std::uintptr_t>(out.data()) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + size) & ~(kHuge - 1);
  // Each small page costs a fault on first touch, which on some machines is most of the copy's time.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  out.assign(p, p + size);
  ::munmap(map, size);
  return out;
}

namespace {

// ".<name>.tmp-" and the six letters or digits mkostemp put in place of "XXXXXX".
bool is_temporary_name(std::string_view name) {
  constexpr std::string_view kTag = ".tmp-";
  constexpr std::size_t kRandom = 6;
  if (name.size() < 2 + kTag.size() + kRandom || name[0] != '.') return false;
  const std::size_t tag_at = name.size() - kRandom - kTag.size();
  if (name.substr(tag_at, kTag.size()) != kTag) return false;
  for (char c : name.substr(name.size() - kRandom)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Deep enough for any folder the app makes (root, user, recording), shallow enough that a
// folder tree of any depth cannot use up the descriptors.
constexpr int kSweepDepth = 32;

// Sweeps the folder open as `dfd` (taken). Every step goes from the open folder by name without
// following a link, so a folder swapped for a link meanwhile is not entered either.
std::size_t sweep_folder(int dfd, const timespec& before, int depth) {
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    ::close(dfd);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kSweepDepth) continue;
      const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) removed += sweep_folder(sub, before, depth + 1);
    } else if (S_ISREG(st.st_mode) && is_temporary_name(name) && earlier(st.st_mtim, before)) {
      if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

std::size_t sweep_stray_temporaries(const fs::path& root, const timespec& before) {
  const int dfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  return sweep_folder(dfd, before, 0);
}

void remove_stray_temporaries(const fs::path& target) {
  std::error_code ec;
  const std::string prefix = temp_prefix(target);
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) fs::remove(entry.path(), ec);
  }
}

}  // namespace shell
