// path: the user's and the app's folders, and path texts joined and taken apart the POSIX way
// (purely textual: nothing here touches the disk or checks a scope; the fs plugin does that).
#include <unistd.h>

#include <vector>

#include "shell/plugins/path_text.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {

// Turns path texts into other path texts and answers the page's path commands with them.
// Normalising is the core: it splits at "/", keeps a stack of parts and puts them together again,
// and every join ends in it. The plugin checks the arguments, then picks a text function by
// command, while named folders come from the host's resolver. Nothing is kept between calls.
std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // The <= allows one last round at i == size, where a trailing "/" yields an empty part that is
  // skipped; i then becomes size + 1 and the loop ends.
  while (i <= path.size()) {
    const auto next = path.find('/', i);
    const auto end = next == std::string_view::npos ? path.size() : next;
    const std::string_view part = path.substr(i, end - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A ".." removes the real part before it. With none left, it is kept in a relative path and
      // dropped at the root: "../a/../b" gives "../b" and "/../a" gives "/a".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back(part);
      }
    } else {
      out.push_back(part);
    }
    i = end + 1;
  }
  std::string text = absolute ? "/" : "";
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) text += '/';
    text += out[k];
  }
  // Only a relative path can end up empty here, as "a/.." does.
  return text.empty() ? "." : text;
}

// Empty parts are skipped so that they cannot add a leading "/": ["", "a"] gives "a". A later
// absolute part does not start afresh: ["a", "/b"] gives "a/b".
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize_path(joined);
}

// Trailing slashes do not count, so "/a/b/" gives "/a", and "a//b" gives "a". Dots are not
// resolved: "a/.." gives "a". Stopping at one character keeps the root "/" intact.
std::string dirname_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

std::string basename_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The last "." of the name and what follows; nothing for ".profile" or a name without a dot.
std::string extname_of(std::string_view path) {
  // Taking the name first keeps a dot in a folder out of it: "a.d/file" has no extension, while
  // "x.tar.gz" gives ".gz".
  const std::string base = basename_of(path);
  const auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

namespace {

// Names are matched exactly, case included, and an unknown one is an error, not a default folder.
Expected<std::filesystem::path> directory(std::string_view which, const PathResolver& r) {
  if (which == "download") return r.download_dir();
  if (which == "home") return r.home_dir();
  if (which == "desktop") return r.desktop_dir();
  if (which == "document") return r.document_dir();
  if (which == "audio") return r.audio_dir();
  if (which == "appData") return r.app_data_dir();
  if (which == "appLocalData") return r.app_local_data_dir();
  if (which == "appLog") return r.app_log_dir();
  if (which == "resource") return r.resource_dir();
  return Error{"unknown folder \"" + std::string(which) + "\""};
}

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    const Responder& r = call.responder;
    if (cmd == "resolve_directory") {
      auto which = string_arg(call, "directory");
      if (!which) return reject(r, which.error());
      auto dir = directory(*which, host.app().path());
      if (!dir) return reject(r, dir.error());
      std::string out = dir->string();
      // Joined as text, so a sub-path with a leading "/" still lands below the folder. Without a
      // sub-path the folder is returned as the resolver wrote it.
      if (const Json* sub = option(call, "path"); sub && sub->is_string()) out = join_paths({out, sub->get<std::string>()});
      r.resolve(out);
      return true;
    }
    if (cmd == "join" || cmd == "resolve") {
      auto parts = call.arg("paths");
      if (!parts || !parts->is_array()) return reject(r, call.arg_error("paths", "expected a list of texts"));
      std::vector<std::string> list;
      for (const auto& p : *parts) {
        if (!p.is_string()) return reject(r, call.arg_error("paths", "expected a list of texts"));
        list.push_back(p.get<std::string>());
      }
      if (cmd == "resolve") {
        // The last absolute element starts the path; with none, the working folder does.
        std::vector<std::string> from;
        // Walks from the end and stops at the first absolute element: ["/a", "/b", "c"] keeps
        // ["/b", "c"] and resolves to "/b/c".
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
          from.insert(from.begin(), *it);
          if (!it->empty() && it->front() == '/') break;
        }
        // An empty front element counts as relative too; join_paths skips it later. "/" stands in
        // when the working folder cannot be read.
        if (from.empty() || from.front().empty() || from.front().front() != '/') {
          char cwd[4096];
          from.insert(from.begin(), getcwd(cwd, sizeof cwd) ? cwd : "/");
        }
        list = std::move(from);
      }
      r.resolve(join_paths(list));
      return true;
    }
    // All the commands below need "path", so it is checked once, before their names are compared.
    auto path = string_arg(call, "path");
    if (!path) return reject(r, path.error());
    if (cmd == "normalize") {
      r.resolve(normalize_path(*path));
    } else if (cmd == "dirname") {
      r.resolve(dirname_of(*path));
    } else if (cmd == "basename") {
      if (auto wrong = wrong_type(call, {{"ext", ArgType::string}})) return reject(r, *wrong);
      std::string base = basename_of(*path);
      if (const Json* ext = option(call, "ext"); ext && ext->is_string()) {
        const std::string e = ext->get<std::string>();
        // The ending is cut as plain text, and only if something remains: "a.txt" without ".txt"
        // is "a", but ".txt" stays whole.
        if (!e.empty() && base.size() > e.size() && base.ends_with(e)) base.resize(base.size() - e.size());
      }
      r.resolve(base);
    } else if (cmd == "extname") {
      r.resolve(extname_of(*path));
    } else if (cmd == "is_absolute") {
      r.resolve(!path->empty() && path->front() == '/');
    } else {
      return false;
    }
    return true;
  }

 private:
  // Returns true because a refused call has been answered; handle can then refuse in one return
  // statement.
  static bool reject(const Responder& r, const std::string& text) {
    r.reject(text);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> path() { return std::make_unique<PathPlugin>(); }

}  // namespace shell::plugins
