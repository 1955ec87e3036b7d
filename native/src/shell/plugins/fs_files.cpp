#include "shell/plugins/fs_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "shell/files/files.h"

namespace shell::plugins::fs_files {
namespace {

namespace fs = std::filesystem;

// What a read takes at least, for files whose size says nothing (it may be 0 and still read).
constexpr std::size_t kSmallPiece = 64 * 1024;

// The bytes from the position of `fd` to the end of the file as it stands now; 0 when unknown.
std::size_t left_to_read(int fd) {
  struct stat st {};
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ::fstat(fd, &st) != 0 || st.st_size <= at) return 0;
  return static_cast<std::size_t>(st.st_size - at);
}

// Reads until `size` bytes are in or the file ends; answers how many, or nothing (errno set).
std::optional<std::size_t> read_into(int fd, std::uint8_t* to, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, to + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

Error io_error(const char* what, const fs::path& path, int e) {
  return Error{std::string("cannot ") + what + " " + path.string() + ": " + errno_text(e)};
}

Json stat_json(const struct stat& st) {
  auto ms = [](const struct timespec& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_nsec / 1e6; };
  return Json{{"isFile", S_ISREG(st.st_mode)},
              {"isDirectory", S_ISDIR(st.st_mode)},
              {"isSymlink", S_ISLNK(st.st_mode)},
              {"size", static_cast<std::uint64_t>(st.st_size)},
              {"mtime", ms(st.st_mtim)},
              {"atime", ms(st.st_atim)},
              {"mode", st.st_mode & 07777},
              {"readonly", (st.st_mode & 0222) == 0}};
}

void OpenFile::close() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Answer OpenFile::read(std::size_t len) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return Error{"the file is closed"};
  // Sized by what the file still holds, not by what was asked: a piece of a few bytes must not
  // cost the largest piece's memory (zeroed, so really taken) while it is read and answered.
  Bytes out(std::min({len, kMaxRead, std::max(left_to_read(fd_), kSmallPiece)}));
  auto got = read_into(fd_, out.data(), out.size());
  if (!got) return io_error("read", path_, errno);
  out.resize(*got);
  return Payload(std::move(out));
}

Answer OpenFile::seek(std::int64_t offset, int whence) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return Error{"the file is closed"};
  const off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) return io_error("seek in", path_, errno);
  return Payload(Json(static_cast<std::int64_t>(pos)));
}

Answer OpenFile::stat() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return Error{"the file is closed"};
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return io_error("examine", path_, errno);
  return Payload(stat_json(st));
}

Expected<int> open_regular(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return io_error("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + path.string() + ": not a regular file"};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Answer read_whole(const fs::path& path) {
  auto fd = open_regular(path);
  if (!fd) return Error{fd.error()};
  OpenFile file(*fd, path);
  // Read straight into one buffer of the file's size; a file that grew meanwhile adds pieces.
  Bytes all(left_to_read(*fd));
  auto got = read_into(*fd, all.data(), all.size());
  if (!got) return io_error("read", path, errno);
  all.resize(*got);
  for (;;) {
    auto piece = file.read(kMaxRead);
    if (!piece) return piece;
    const Bytes& b = std::get<Bytes>(*piece);
    if (b.empty()) break;
    all.insert(all.end(), b.begin(), b.end());
  }
  return Payload(std::move(all));
}

}  // namespace shell::plugins::fs_files
