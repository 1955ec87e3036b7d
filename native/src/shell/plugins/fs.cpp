// fs: the page's files (local recordings, transcripts, imports), inside the file-system scope.
// Every path is made canonical (symbolic links resolved) before the scope check, and the
// operation then acts on that canonical path. Writes replace a file atomically. Bytes travel raw
// both ways: a write's body is the file's content with the path in the "x-fs-path" header; a
// read answers with the bytes. A call may also name a folder its path must lie in ("root"), checked
// the same canonical way. Large files are read in pieces through open / read / seek and
// closed with "plugin:resources|close". A whole-file read or write may offer a hand-over number
// ("handOver" argument, "x-fs-hand-over" header): the bytes then move through the page helper in
// the page's process (ShellHost::hand_over_file, see fs_hand_over.h), and through the call only
// where it cannot.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "shell/files/files.h"
#include "shell/plugins/fs_files.h"
#include "shell/plugins/fs_hand_over.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

namespace fs = std::filesystem;
using fs_files::io_error;
using fs_files::kMaxRead;
using fs_files::OpenFile;

// Resolves and checks a path; copied into the blocking work, where the check runs, since
// resolving touches the disk. A call may name a folder the path must also lie in (the
// recordings folder, whose files' paths also come from the server): "root" among the
// arguments, or the "x-fs-root" header of a write.
struct PathCheck {
  const FsScope* scope;
  AppHandle app;

  Expected<fs::path> operator()(const std::string& path, bool follow, const std::optional<std::string>& root) const {
    auto c = scope->check(path, app.path(), follow);
    if (!c || !root) return c;
    if (auto inside = check_inside(*c, *root); !inside) return Error{inside.error()};
    return c;
  }
};

// One call of the plugin, as its command sees it.
struct FsCall {
  Invoke& call;
  ShellHost& host;
  AppHandle app;
  PathCheck checked;
};

// The "root" argument: nothing when absent or null, else a folder path.
Expected<std::optional<std::string>> root_arg(const Invoke& call) {
  const Json* r = option(call, "root");
  if (!r || r->is_null()) return std::optional<std::string>{};
  if (!r->is_string() || r->get<std::string>().empty()) return Error{call.arg_error("root", "expected a folder path")};
  return std::optional<std::string>(r->get<std::string>());
}

// Answers with `work` done on the blocking pool to the checked "path" argument.
void with_path(FsCall& c, bool follow, std::function<Answer(const fs::path&)> work) {
  auto path = string_arg(c.call, "path");
  auto root = root_arg(c.call);
  if (!path || !root) {
    c.call.responder.reject(!path ? path.error() : root.error());
    return;
  }
  answer_from_blocking(c.app, c.call.responder,
                       [checked = c.checked, follow, p = *path, r = *root, work = std::move(work)]() -> Answer {
                         auto checked_path = checked(p, follow, r);
                         if (!checked_path) return Error{checked_path.error()};
                         return work(*checked_path);
                       });
}

void exists(FsCall& c) {
  with_path(c, true, [](const fs::path& p) -> Answer {
    struct stat st {};
    return Payload(Json(::stat(p.c_str(), &st) == 0));
  });
}

// stat follows a symbolic link in the last element; lstat examines the link itself.
void examine(FsCall& c, bool follow) {
  with_path(c, follow, [follow](const fs::path& p) -> Answer {
    struct stat st {};
    if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return io_error("examine", p, errno);
    return Payload(fs_files::stat_json(st));
  });
}
void stat_following(FsCall& c) { examine(c, true); }
void stat_not_following(FsCall& c) { examine(c, false); }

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

void make_folder(FsCall& c) {
  const bool recursive = bool_option(c.call, "recursive", false);
  with_path(c, true, [recursive](const fs::path& p) { return make_dir(p, recursive); });
}

void remove_item(FsCall& c) {
  if (bool_option(c.call, "recursive", false)) {
    c.call.responder.reject("removing a folder with its content is not available; remove the files one by one");
    return;
  }
  // A symbolic link is removed itself, never what it points to.
  with_path(c, false, [](const fs::path& p) -> Answer {
    if (::remove(p.c_str()) != 0) return io_error("remove", p, errno);
    return Payload(Json(nullptr));
  });
}

void read_text_file(FsCall& c) {
  with_path(c, true, [](const fs::path& p) { return fs_files::read_whole(p); });
}

// "handOver": the page's number for the file when its helper may take it.
void read_file(FsCall& c) {
  const Json* id = option(c.call, "handOver");
  if (!id || id->is_null()) return read_text_file(c);
  auto path = string_arg(c.call, "path");
  auto root = root_arg(c.call);
  const bool number = id->is_number_integer() && id->get<std::int64_t>() >= 0;
  if (!number || !path || !root) {
    c.call.responder.reject(!number ? c.call.arg_error("handOver", "expected a number")
                            : !path  ? path.error()
                                     : root.error());
    return;
  }
  c.app.runtime().spawn(fs_files::hand_over(&c.host, c.app, c.call.responder, c.call.window, id->get<std::uint64_t>(),
                                            c.call.current,
                                            [checked = c.checked, p = *path, r = *root] { return checked(p, true, r); }));
}

// The bytes are the raw body, or the page's helper writes them ("x-fs-hand-over": the page's
// number for them).
void write_file(FsCall& c) {
  Invoke& call = c.call;
  auto path = encoded_header(call, "x-fs-path");
  if (!path || !*path) {
    call.responder.reject(!path ? path.error() : call.arg_error("path", "send the path in the x-fs-path header"));
    return;
  }
  auto root = encoded_header(call, "x-fs-root");
  if (!root) {
    call.responder.reject(root.error());
    return;
  }
  if (const std::string* id = find_header(call.headers, "x-fs-hand-over")) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), n);
    if (ec != std::errc() || end != id->data() + id->size() || id->empty()) {
      call.responder.reject(call.arg_error("x-fs-hand-over", "expected a number"));
      return;
    }
    c.app.runtime().spawn(fs_files::take_over(&c.host, c.app, call.responder, call.window, n, call.current,
                                              [checked = c.checked, p = **path, r = *root] { return checked(p, true, r); }));
    return;
  }
  Bytes* body = std::get_if<Bytes>(&call.body);
  if (!body) {
    call.responder.reject(call.arg_error("data", "send the content as the raw body"));
    return;
  }
  answer_from_blocking(c.app, call.responder, [checked = c.checked, p = **path, r = *root, data = std::move(*body)]() -> Answer {
    auto target = checked(p, true, r);
    if (!target) return Error{target.error()};
    if (auto written = write_file_atomic(*target, data); !written) return Error{written.error()};
    return Payload(Json(nullptr));
  });
}

// {fromPath, toPath, options: {root}}: streams a file (one the user picked, say) into place
// atomically; `root` narrows where the copy may go, as for a write.
void copy_into_place(FsCall& c) {
  auto from = string_arg(c.call, "fromPath");
  auto to = string_arg(c.call, "toPath");
  auto root = root_arg(c.call);
  if (!from || !to || !root) {
    c.call.responder.reject(!from ? from.error() : !to ? to.error() : root.error());
    return;
  }
  answer_from_blocking(c.app, c.call.responder, [checked = c.checked, f = *from, t = *to, r = *root]() -> Answer {
    auto source = checked(f, true, std::nullopt);
    if (!source) return Error{source.error()};
    auto target = checked(t, true, r);
    if (!target) return Error{target.error()};
    auto fd = fs_files::open_regular(*source);
    if (!fd) return Error{fd.error()};
    OpenFile file(*fd, *source);
    struct stat st {};
    if (::fstat(*fd, &st) != 0) return io_error("examine", *source, errno);
    if (auto done = copy_file_atomic(*fd, static_cast<std::uint64_t>(st.st_size), source->string(), *target); !done) {
      return Error{done.error()};
    }
    return Payload(Json(nullptr));
  });
}

// Opens a file for reading in pieces; its id belongs to the calling window.
void open_for_reading(FsCall& c) {
  for (const char* mode : {"write", "append", "truncate", "create", "createNew"}) {
    if (bool_option(c.call, mode, false)) {
      c.call.responder.reject("files can be opened for reading only; write whole files with write_file");
      return;
    }
  }
  with_path(c, true, [app = c.app, owner = c.call.window](const fs::path& target) -> Answer {
    auto fd = fs_files::open_regular(target);
    if (!fd) return Error{fd.error()};
    const auto rid = app.core().resources.add(owner, std::make_shared<OpenFile>(*fd, target));
    return Payload(Json(rid));
  });
}

// The calling window's open file the "rid" argument names; nullptr once the call is rejected.
std::shared_ptr<OpenFile> open_file(FsCall& c) {
  auto rid = rid_arg(c.call);
  if (!rid) {
    c.call.responder.reject(rid.error());
    return nullptr;
  }
  auto file = c.app.core().resources.get<OpenFile>(*rid, c.call.window);
  if (!file) c.call.responder.reject("no open file with id " + std::to_string(*rid));
  return file;
}

void read_piece(FsCall& c) {
  auto file = open_file(c);
  if (!file) return;
  auto len = c.call.arg("len");
  if (!len || !len->is_number_unsigned()) {
    c.call.responder.reject(!len ? len.error() : c.call.arg_error("len", "expected a byte count"));
    return;
  }
  answer_from_blocking(c.app, c.call.responder, [file, n = len->get<std::uint64_t>()] {
    return file->read(static_cast<std::size_t>(std::min<std::uint64_t>(n, kMaxRead)));
  });
}

void seek_in(FsCall& c) {
  auto file = open_file(c);
  if (!file) return;
  auto offset = c.call.arg("offset");
  const Json* whence = option(c.call, "whence");
  const int w = whence && whence->is_number_integer() ? whence->get<int>() : 0;
  if (!offset || !offset->is_number_integer() || w < 0 || w > 2) {
    c.call.responder.reject(c.call.arg_error("offset", "expected an offset and whence 0 (start), 1 (current) or 2 (end)"));
    return;
  }
  const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  answer_from_blocking(c.app, c.call.responder,
                       [file, o = offset->get<std::int64_t>(), w = whences[w]] { return file->seek(o, w); });
}

void examine_open(FsCall& c) {
  auto file = open_file(c);
  if (!file) return;
  answer_from_blocking(c.app, c.call.responder, [file] { return file->stat(); });
}

constexpr std::pair<std::string_view, void (*)(FsCall&)> kCommands[] = {
    {"exists", exists},
    {"stat", stat_following},
    {"lstat", stat_not_following},
    {"mkdir", make_folder},
    {"remove", remove_item},
    {"read_file", read_file},
    {"read_text_file", read_text_file},
    {"write_file", write_file},
    {"write_text_file", write_file},
    {"copy_file", copy_into_place},
    {"open", open_for_reading},
    {"read", read_piece},
    {"seek", seek_in},
    {"fstat", examine_open},
};

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (auto wrong = wrong_type(call, {{"recursive", ArgType::boolean}})) {
      call.responder.reject(*wrong);
      return true;
    }
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&cmd](const auto& entry) { return entry.first == cmd; });
    if (command == std::end(kCommands)) {
      call.responder.reject("plugin:fs|" + cmd + " is not available in this app");
      return true;
    }
    FsCall c{call, host, host.app(), PathCheck{&host.permissions().fs, host.app()}};
    command->second(c);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> fs() { return std::make_unique<FsPlugin>(); }

}  // namespace shell::plugins
