// The fs plugin's work on the files themselves, shared by its commands (fs.cpp) and its
// whole-file hand-over (fs_hand_over.cpp): opening a file for reading, an open file the page
// reads in pieces, and a whole-file read.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "shell/core/resources.h"
#include "shell/plugins/support.h"

namespace shell::plugins::fs_files {

// The largest piece one read hands back; the page reads big files in several.
inline constexpr std::size_t kMaxRead = 64 * 1024 * 1024;

// "cannot <what> <path>: <the system's text for e>".
Error io_error(const char* what, const std::filesystem::path& path, int e);

// What stat says of a file, as the page reads it.
Json stat_json(const struct stat& st);

// A file the page opened for reading ("plugin:fs|open"), read in pieces and closed with
// "plugin:resources|close".
class OpenFile final : public Resource {
 public:
  OpenFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~OpenFile() override { close(); }
  void close() override;

  Answer read(std::size_t len);
  Answer seek(std::int64_t offset, int whence);
  Answer stat();

 private:
  std::mutex mu_;
  int fd_;
  std::filesystem::path path_;
};

// Opens a regular file for reading; anything else (a folder, a pipe that would block) is refused.
Expected<int> open_regular(const std::filesystem::path& path);

// The whole file, read into one buffer.
Answer read_whole(const std::filesystem::path& path);

}  // namespace shell::plugins::fs_files
