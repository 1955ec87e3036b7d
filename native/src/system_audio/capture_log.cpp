/*
 * Writes each message to standard error and, if a log file is open, to that file with a timestamp.
 * Several threads may share one CaptureLogFile; its mutex keeps their lines apart, and the
 * descriptor closes when the last holder lets go.
 */
#include "system_audio/capture_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>

namespace system_audio {

class CaptureLogFile {
 public:
  explicit CaptureLogFile(int fd) : fd_(fd) {}
  ~CaptureLogFile() { ::close(fd_); }
  CaptureLogFile(const CaptureLogFile&) = delete;
  CaptureLogFile& operator=(const CaptureLogFile&) = delete;

  void write_line(const std::string& line) {
    std::lock_guard lock(mu_);
    write_all(fd_, line);
  }

  // Continues after partial writes and interrupted calls. Any other failure, or a write of 0
  // bytes, drops the rest, so a full disk cannot make this loop forever.
  static void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  std::mutex mu_;
  int fd_;
};

CaptureLog open_capture_log(const std::optional<std::filesystem::path>& folder) {
  namespace fs = std::filesystem;
  if (!folder) return nullptr;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return nullptr;
  const fs::path file = *folder / kCaptureLogName;
  // ec must be tested before the size: for a missing file file_size reports an error and returns
  // the largest possible value, which would pass as over the limit. A file of exactly 1,000,000
  // bytes is kept.
  if (auto size = fs::file_size(file, ec); !ec && size > kCaptureLogLimit) fs::remove(file, ec);
  // Appends are unbuffered here, so each line is in the file once log_line returns.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_shared<CaptureLogFile>(fd);
}

void log_line(const CaptureLog& log, std::string_view message) {
  std::string err;
  // The prefix takes 15 characters and the newline one.
  err.reserve(message.size() + 16);
  err.append("[system-audio] ").append(message).push_back('\n');
  CaptureLogFile::write_all(STDERR_FILENO, err);  // one write, so lines from threads stay whole
  if (!log) return;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::string line = std::to_string(secs < 0 ? 0 : secs);
  line.push_back(' ');
  line.append(message).push_back('\n');
  log->write_line(line);
}

}  // namespace system_audio
