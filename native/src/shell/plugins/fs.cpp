// fs: the page's files (local recordings, transcripts, imports), inside the file-system scope.
// Every path is made canonical (symbolic links resolved) before the scope check, and the
// operation then acts on that canonical path. Writes replace a file atomically. Bytes travel raw
// both ways: a write's body is the file's content with the path in the "x-fs-path" header; a
// read answers with the bytes. A call may also name a folder its path must lie in ("root"), checked
// the same canonical way. Large files are read in pieces through open / read / seek and
// closed with "plugin:resources|close". A whole-file read or write may offer a hand-over number
// ("handOver" argument, "x-fs-hand-over" header): the bytes then move through the page helper in
// the page's process (ShellHost::hand_over_file), and through the call only where it cannot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>

#include "shell/files.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {
namespace fs = std::filesystem;

// The largest piece one read hands back; the page reads big files in several.
constexpr std::size_t kMaxRead = 64 * 1024 * 1024;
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

class OpenFile final : public Resource {
 public:
  OpenFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~OpenFile() override { close(); }
  void close() override {
    std::lock_guard lock(mu_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  Answer read(std::size_t len) {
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

  Answer seek(std::int64_t offset, int whence) {
    std::lock_guard lock(mu_);
    if (fd_ < 0) return Error{"the file is closed"};
    const off_t pos = ::lseek(fd_, offset, whence);
    if (pos < 0) return io_error("seek in", path_, errno);
    return Payload(Json(static_cast<std::int64_t>(pos)));
  }

  Answer stat() {
    std::lock_guard lock(mu_);
    if (fd_ < 0) return Error{"the file is closed"};
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return io_error("examine", path_, errno);
    return Payload(stat_json(st));
  }

 private:
  std::mutex mu_;
  int fd_;
  fs::path path_;
};

// Opens a regular file for reading; anything else (a folder, a pipe that would block) is refused.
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

constexpr const char* kPageGone = "the page that made the call is gone";

// Whether the page that made a call (`current`, as Invoke::current) was reloaded or left. Main thread.
bool gone(const std::function<bool()>& current) { return current && !current(); }

// A whole file for the page in `window`: handed to the page's helper as the open file, which reads
// it there in one piece; the bytes travel through the answer only when the helper cannot take it.
// The file goes only to the page that asked: its number means nothing to a page loaded since, so
// for a reload meanwhile the file is closed and the call rejected.
Task hand_over(ShellHost* host, AppHandle app, Responder responder, std::string window, std::uint64_t id,
               std::function<bool()> current, std::function<Expected<fs::path>()> check) {
  auto opening = app.runtime().blocking([check]() -> Expected<std::pair<int, fs::path>> {
    auto path = check();
    if (!path) return Error{path.error()};
    auto fd = open_regular(*path);
    if (!fd) return Error{fd.error()};
    return std::pair<int, fs::path>(*fd, *path);
  });
  auto opened = co_await opening;
  if (!opened || !*opened) {
    responder.reject(!opened ? opened.error() : (*opened).error());
    co_return;
  }
  auto [fd, path] = **opened;
  host->run_on_main([host, app, responder, window, id, fd, path, current] {
    if (gone(current)) {
      ::close(fd);
      responder.reject(kPageGone);
      return;
    }
    host->hand_over_file(window, FileDirection::to_page, fd, id, [app, responder, id, path, current](std::string why) {
      if (gone(current)) {  // nobody to read it for
        responder.reject(kPageGone);
        return;
      }
      if (why.empty()) {
        responder.resolve(Json{{"handedOver", id}});
        return;
      }
      std::fprintf(stderr, "[fs] %s goes through the call answer: %s\n", path.c_str(), why.c_str());
      answer_from_blocking(app, responder, [path] { return read_whole(path); });
    });
  });
}

// A whole file from the page in `window`: the page's helper writes the bytes the page holds under
// `id` into the temporary of an atomic replacement, which is then flushed and renamed as any
// write is. Where the helper cannot, the answer asks the page to send the bytes in the call.
// A page reloaded meanwhile writes nothing: the temporary is closed and removed, the target
// stays as it was, and the call is rejected.
Task take_over(ShellHost* host, AppHandle app, Responder responder, std::string window, std::uint64_t id,
               std::function<bool()> current, std::function<Expected<fs::path>()> check) {
  auto creating = app.runtime().blocking([check]() -> Expected<std::shared_ptr<AtomicFile>> {
    auto path = check();
    if (!path) return Error{path.error()};
    auto file = AtomicFile::create(*path);
    if (!file) return Error{file.error()};
    return std::make_shared<AtomicFile>(std::move(*file));
  });
  auto created = co_await creating;
  if (!created || !*created) {
    responder.reject(!created ? created.error() : (*created).error());
    co_return;
  }
  std::shared_ptr<AtomicFile> file = **created;
  const int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    responder.reject("cannot write the file: " + errno_text(errno));
    co_return;
  }
  host->run_on_main([host, app, responder, window, id, fd, file, current] {
    if (gone(current)) {
      ::close(fd);
      responder.reject(kPageGone);  // the temporary goes with `file`
      return;
    }
    host->hand_over_file(window, FileDirection::from_page, fd, id, [app, responder, file, current](std::string why) {
      if (gone(current)) {
        responder.reject(kPageGone);  // the temporary goes with `file`
        return;
      }
      if (!why.empty()) {
        std::fprintf(stderr, "[fs] a write goes through the call body: %s\n", why.c_str());
        responder.resolve(Json{{"sendBytes", true}});  // the temporary goes with `file`
        return;
      }
      answer_from_blocking(app, responder, [file]() -> Answer {
        if (auto r = file->commit(); !r) return Error{r.error()};
        return Payload(Json(nullptr));
      });
    });
  });
}

Answer make_dir(const fs::path& path, bool recursive) {
  if (recursive) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return Error{"cannot create the folder " + path.string() + ": " + ec.message()};
    if (!fs::is_directory(path, ec)) return Error{"cannot create the folder " + path.string() + ": a file is in the way"};
  } else if (::mkdir(path.c_str(), 0777) != 0) {
    return io_error("create the folder", path, errno);
  }
  return Payload(Json(nullptr));
}

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    AppHandle app = host.app();
    const FsScope& scope = host.permissions().fs;
    // Resolves and checks a path; the check runs on the blocking pool with the work, since
    // resolving touches the disk. A call may name a folder the path must also lie in (the
    // recordings folder, whose files' paths also come from the server): "root" among the
    // arguments, or the "x-fs-root" header of a write.
    auto checked = [&scope, app](std::string path, bool follow, std::optional<std::string> root) -> Expected<fs::path> {
      auto c = scope.check(path, app.path(), follow);
      if (!c || !root) return c;
      if (auto inside = check_inside(*c, *root); !inside) return Error{inside.error()};
      return c;
    };
    if (auto wrong = wrong_type(call, {{"recursive", ArgType::boolean}})) {
      call.responder.reject(*wrong);
      return true;
    }
    auto root_arg = [&]() -> Expected<std::optional<std::string>> {
      const Json* r = option(call, "root");
      if (!r || r->is_null()) return std::optional<std::string>{};
      if (!r->is_string() || r->get<std::string>().empty()) return Error{call.arg_error("root", "expected a folder path")};
      return std::optional<std::string>(r->get<std::string>());
    };
    auto with_path = [&](bool follow, auto work) {
      auto path = string_arg(call, "path");
      auto root = root_arg();
      if (!path || !root) {
        call.responder.reject(!path ? path.error() : root.error());
        return true;
      }
      answer_from_blocking(app, call.responder, [checked, follow, p = *path, r = *root, work]() -> Answer {
        auto c = checked(p, follow, r);
        if (!c) return Error{c.error()};
        return work(*c);
      });
      return true;
    };

    if (cmd == "exists") {
      return with_path(true, [](const fs::path& p) -> Answer {
        struct stat st {};
        return Payload(Json(::stat(p.c_str(), &st) == 0));
      });
    }
    if (cmd == "stat" || cmd == "lstat") {
      const bool follow = cmd == "stat";
      return with_path(follow, [follow](const fs::path& p) -> Answer {
        struct stat st {};
        if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return io_error("examine", p, errno);
        return Payload(stat_json(st));
      });
    }
    if (cmd == "mkdir") {
      const bool recursive = bool_option(call, "recursive", false);
      return with_path(true, [recursive](const fs::path& p) { return make_dir(p, recursive); });
    }
    if (cmd == "remove") {
      if (bool_option(call, "recursive", false)) {
        call.responder.reject("removing a folder with its content is not available; remove the files one by one");
        return true;
      }
      // A symbolic link is removed itself, never what it points to.
      return with_path(false, [](const fs::path& p) -> Answer {
        if (::remove(p.c_str()) != 0) return io_error("remove", p, errno);
        return Payload(Json(nullptr));
      });
    }
    if (cmd == "read_file" || cmd == "read_text_file") {
      // "handOver": the page's number for the file when its helper may take it (binary reads).
      const Json* id = option(call, "handOver");
      if (cmd == "read_file" && id && !id->is_null()) {
        auto path = string_arg(call, "path");
        auto root = root_arg();
        const bool number = id->is_number_integer() && id->get<std::int64_t>() >= 0;
        if (!number || !path || !root) {
          call.responder.reject(!number ? call.arg_error("handOver", "expected a number")
                                : !path                    ? path.error()
                                                           : root.error());
          return true;
        }
        app.runtime().spawn(hand_over(&host, app, call.responder, call.window, id->get<std::uint64_t>(), call.current,
                                      [checked, p = *path, r = *root] { return checked(p, true, r); }));
        return true;
      }
      return with_path(true, [](const fs::path& p) { return read_whole(p); });
    }
    if (cmd == "write_file" || cmd == "write_text_file") {
      auto path = encoded_header(call, "x-fs-path");
      if (!path || !*path) {
        call.responder.reject(!path ? path.error() : call.arg_error("path", "send the path in the x-fs-path header"));
        return true;
      }
      auto root = encoded_header(call, "x-fs-root");
      if (!root) {
        call.responder.reject(root.error());
        return true;
      }
      // "x-fs-hand-over": the page's number for the bytes, which its helper then writes.
      if (const std::string* id = find_header(call.headers, "x-fs-hand-over")) {
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), n);
        if (ec != std::errc() || end != id->data() + id->size() || id->empty()) {
          call.responder.reject(call.arg_error("x-fs-hand-over", "expected a number"));
          return true;
        }
        app.runtime().spawn(take_over(&host, app, call.responder, call.window, n, call.current,
                                      [checked, p = **path, r = *root] { return checked(p, true, r); }));
        return true;
      }
      Bytes* body = std::get_if<Bytes>(&call.body);
      if (!body) {
        call.responder.reject(call.arg_error("data", "send the content as the raw body"));
        return true;
      }
      answer_from_blocking(app, call.responder, [checked, p = **path, r = *root, data = std::move(*body)]() -> Answer {
        auto c = checked(p, true, r);
        if (!c) return Error{c.error()};
        if (auto r = write_file_atomic(*c, data); !r) return Error{r.error()};
        return Payload(Json(nullptr));
      });
      return true;
    }
    if (cmd == "copy_file") {
      // {fromPath, toPath, options: {root}}: streams a file (one the user picked, say) into
      // place atomically; `root` narrows where the copy may go, as for a write.
      auto from = string_arg(call, "fromPath");
      auto to = string_arg(call, "toPath");
      auto root = root_arg();
      if (!from || !to || !root) {
        call.responder.reject(!from ? from.error() : !to ? to.error() : root.error());
        return true;
      }
      answer_from_blocking(app, call.responder, [checked, f = *from, t = *to, r = *root]() -> Answer {
        auto source = checked(f, true, std::nullopt);
        if (!source) return Error{source.error()};
        auto target = checked(t, true, r);
        if (!target) return Error{target.error()};
        auto fd = open_regular(*source);
        if (!fd) return Error{fd.error()};
        OpenFile file(*fd, *source);
        struct stat st {};
        if (::fstat(*fd, &st) != 0) return io_error("examine", *source, errno);
        if (auto done = copy_file_atomic(*fd, static_cast<std::uint64_t>(st.st_size), source->string(), *target); !done) {
          return Error{done.error()};
        }
        return Payload(Json(nullptr));
      });
      return true;
    }
    if (cmd == "open") {
      for (const char* mode : {"write", "append", "truncate", "create", "createNew"}) {
        if (bool_option(call, mode, false)) {
          call.responder.reject("files can be opened for reading only; write whole files with write_file");
          return true;
        }
      }
      auto path = string_arg(call, "path");
      auto root = root_arg();
      if (!path || !root) {
        call.responder.reject(!path ? path.error() : root.error());
        return true;
      }
      answer_from_blocking(app, call.responder, [checked, app, p = *path, r = *root, owner = call.window]() -> Answer {
        auto c = checked(p, true, r);
        if (!c) return Error{c.error()};
        auto fd = open_regular(*c);
        if (!fd) return Error{fd.error()};
        const auto rid = app.core().resources.add(owner, std::make_shared<OpenFile>(*fd, *c));
        return Payload(Json(rid));
      });
      return true;
    }
    if (cmd == "read" || cmd == "seek" || cmd == "fstat") {
      auto rid = rid_arg(call);
      if (!rid) {
        call.responder.reject(rid.error());
        return true;
      }
      auto file = app.core().resources.get<OpenFile>(*rid, call.window);
      if (!file) {
        call.responder.reject("no open file with id " + std::to_string(*rid));
        return true;
      }
      if (cmd == "read") {
        auto len = call.arg("len");
        if (!len || !len->is_number_unsigned()) {
          call.responder.reject(!len ? len.error() : call.arg_error("len", "expected a byte count"));
          return true;
        }
        answer_from_blocking(app, call.responder, [file, n = len->get<std::uint64_t>()] {
          return file->read(static_cast<std::size_t>(std::min<std::uint64_t>(n, kMaxRead)));
        });
      } else if (cmd == "seek") {
        auto offset = call.arg("offset");
        const Json* whence = option(call, "whence");
        const int w = whence && whence->is_number_integer() ? whence->get<int>() : 0;
        if (!offset || !offset->is_number_integer() || w < 0 || w > 2) {
          call.responder.reject(call.arg_error("offset", "expected an offset and whence 0 (start), 1 (current) or 2 (end)"));
          return true;
        }
        const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        answer_from_blocking(app, call.responder,
                             [file, o = offset->get<std::int64_t>(), w = whences[w]] { return file->seek(o, w); });
      } else {
        answer_from_blocking(app, call.responder, [file] { return file->stat(); });
      }
      return true;
    }
    call.responder.reject("plugin:fs|" + cmd + " is not available in this app");
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> fs() { return std::make_unique<FsPlugin>(); }

}  // namespace shell::plugins
