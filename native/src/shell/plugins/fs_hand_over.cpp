/*
 * Moves a whole file between the page and the disk by passing an open descriptor to the host, and
 * falls back to the call itself when that fails. Both directions run in the same order: the path
 * check and the opening on the blocking pool, the hand-over on the main thread, then a callback
 * whose text is empty on success and otherwise the reason. Whether the page is still there is
 * asked twice, before the hand-over and in the callback, since it can reload during either wait.
 */
#include "shell/plugins/fs_hand_over.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "shell/files/files.h"
#include "shell/plugins/fs_files.h"

namespace shell::plugins::fs_files {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPageGone = "the page that made the call is gone";

// Whether the page that made a call (`current`, as Invoke::current) was reloaded or left. Main thread.
bool gone(const std::function<bool()>& current) { return current && !current(); }

}  // namespace

Task hand_over(ShellHost* host, AppHandle app, Responder responder, std::string window, std::uint64_t id,
               std::function<bool()> current, CheckedPath check) {
  // The canonical path comes back with the descriptor because the fallback below opens the file
  // again by path.
  auto opening = app.runtime().blocking([check]() -> Expected<std::pair<int, fs::path>> {
    auto path = check();
    if (!path) return Error{path.error()};
    auto fd = open_regular(*path);
    if (!fd) return Error{fd.error()};
    return std::pair<int, fs::path>(*fd, *path);
  });
  auto opened = co_await opening;
  // Two results are nested here: the outer one is the pool's, the inner one the lambda's. Both
  // must hold before `**opened` may be read.
  if (!opened || !*opened) {
    responder.reject(!opened ? opened.error() : (*opened).error());
    co_return;
  }
  auto [fd, path] = **opened;
  host->run_on_main([host, app, responder, window, id, fd, path, current] {
    // The descriptor is a plain int that no destructor closes, so this early return has to close
    // it.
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

Task take_over(ShellHost* host, AppHandle app, Responder responder, std::string window, std::uint64_t id,
               std::function<bool()> current, CheckedPath check) {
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
  // The host gets a duplicate, so `file` keeps its own descriptor for the commit. Both refer to
  // the same open file, so bytes written through the duplicate land in the temporary.
  const int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    responder.reject("cannot write the file: " + errno_text(errno));
    co_return;
  }
  // Capturing `file` keeps the temporary alive while the page's helper writes.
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
      // The target is replaced only here, after the helper reported success.
      answer_from_blocking(app, responder, [file]() -> Answer {
        if (auto r = file->commit(); !r) return Error{r.error()};
        return Payload(Json(nullptr));
      });
    });
  });
}

}  // namespace shell::plugins::fs_files
