// File writes that never leave a partial file: the bytes go to a temporary file in the same
// folder, are flushed to the disk, and the temporary file then replaces the target in one rename
// (the folder is flushed too, so the rename survives a power cut). A crash at any moment leaves
// either the old file or the new one, plus at most a stray temporary file that starts with
// ".<name>.tmp-".
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/result.h"

namespace shell {

enum class FileMode { KeepExisting, Exact };

// With FileMode::KeepExisting, `mode` (less the umask) applies to a new file and a replaced
// file keeps its permission bits; with FileMode::Exact the file always ends up with `mode`.
Expected<void> write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                 mode_t mode = 0666, FileMode how = FileMode::KeepExisting);

// A file being replaced atomically: the content goes to a temporary beside the target, which
// `commit` flushes to the disk and renames over the target. Dropped before the commit, the
// temporary is removed and the target stays as it was.
class AtomicFile {
 public:
  static Expected<AtomicFile> create(const std::filesystem::path& target, mode_t mode = 0666,
                                     FileMode how = FileMode::KeepExisting);
  AtomicFile(AtomicFile&& o) noexcept
      : target_(std::move(o.target_)), temp_(std::exchange(o.temp_, {})), fd_(std::exchange(o.fd_, -1)) {}
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  int fd() const { return fd_; }  // the temporary, open for writing
  Expected<void> write(std::span<const std::uint8_t> bytes);
  Expected<void> commit();

 private:
  AtomicFile() = default;
  Error failure(const char* step) const;

  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
};

// Copies the open regular file `from` (whose size was `size` when it was opened) to `target`
// the same atomic way, streaming it through a small buffer. Fails, leaving no target, when the
// source's size changes while it is copied.
Expected<void> copy_file_atomic(int from, std::uint64_t size, const std::string& from_name,
                                const std::filesystem::path& target, mode_t mode = 0666);

// An empty memory file (an anonymous file in memory, closed on exec) named `name` in /proc
// listings, for another process to write into; its descriptor, or an error.
Expected<int> memory_file_new(const char* name);
// The whole content of the regular file `fd` (a memory file written by another process), whatever
// its position; `fd` stays open.
Expected<std::vector<std::uint8_t>> file_bytes(int fd);

// Removes temporary files that an interrupted write left beside `target`.
void remove_stray_temporaries(const std::filesystem::path& target);

// Removes what killed writes left anywhere under the folder `root`: regular files named as the
// temporaries above (".<name>.tmp-" and six letters or digits) last modified before `before`, so
// a write under way since then is left alone. No link inside `root` is followed (`root` itself
// may be one). The number removed.
std::size_t sweep_stray_temporaries(const std::filesystem::path& root, const timespec& before);

// The system's text for errno `e`.
std::string errno_text(int e);

}  // namespace shell
