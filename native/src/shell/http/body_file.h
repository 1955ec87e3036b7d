// Files spliced into a request body as it is sent, so large uploads never sit in memory. The
// HTTP client's requests carry them and the body stream (body_stream.h) reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace shell {

// An open file a request body reads from while it is sent.
class OpenedFile {
 public:
  OpenedFile(int fd, std::string name, std::uint64_t size) : fd_(fd), name_(std::move(name)), size_(size) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // The size when it was opened; a file whose size changes while it is sent fails the request.
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::string name_;
  std::uint64_t size_;
};

// `length` bytes of `file` from `offset`, sent in place of nothing at position `at` of the body
// (ranges in ascending `at`; two at the same place go in their order).
struct BodyFileRange {
  std::size_t at = 0;
  std::shared_ptr<const OpenedFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

}  // namespace shell
