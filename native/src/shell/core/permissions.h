// Which plugin commands each window may call, and the scopes that limit what some of them may
// touch: the URLs the HTTP plugin may fetch, the links the opener may open and the folders the
// file-system plugin may reach. Compiled in, resolved before the shell starts, never changed at
// run time. Grants hold only for pages of the app's own origin: the IPC transport refuses every
// other caller before a grant is looked at.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.h"

namespace shell {

class PathResolver;

// One entry of the HTTP allow-list, written "scheme://host[:port]/*". The host is exact or
// "*.domain" (any subdomain of domain, not domain itself); the port is ":*" (any) or absent
// (the scheme's default port only). Every pattern allows any path.
struct UrlPattern {
  std::string scheme;
  std::string host;        // lower case; without the "*." for a subdomain pattern
  bool subdomains = false;
  bool any_port = false;
  std::string text;        // as written

  static Expected<UrlPattern> parse(std::string_view pattern);
};

// What a URL is, once parsed the one way the whole shell parses it.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = -1;       // -1 when the URL names none
  std::string origin;  // scheme://host[:port], for messages that must not carry paths or queries
};

// Parses an absolute http or https URL. Fails for other schemes, a missing host, or a URL that
// carries user credentials.
Expected<ParsedUrl> parse_http_url(std::string_view url);

class HttpScope {
 public:
  void allow(UrlPattern pattern) { patterns_.push_back(std::move(pattern)); }
  bool allows(const ParsedUrl& url) const;
  // The URL when a pattern allows it; otherwise the refusal text (naming only the origin).
  Expected<ParsedUrl> check(std::string_view url) const;
  const std::vector<UrlPattern>& patterns() const { return patterns_; }

 private:
  std::vector<UrlPattern> patterns_;
};

// The links the opener may hand to the system: by scheme only.
class OpenerScope {
 public:
  void allow_scheme(std::string scheme) { schemes_.insert(std::move(scheme)); }
  // Ok when the link may be opened; the refusal text otherwise. The text never repeats the link.
  Expected<void> check(std::string_view url) const;

 private:
  std::set<std::string> schemes_;
};

// Resolves a path the way the scope check sees it: absolute, every existing element resolved
// through symbolic links, "." dropped. Elements below the deepest existing folder are kept as
// written, but a ".." among them is refused (it could only be resolved by guessing).
Expected<std::filesystem::path> canonical_path(std::string_view path);

// True when `path` is `root` or lies below it, compared by whole path elements, case-sensitive.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Narrows an already checked canonical path to a folder the page names with its call (the
// recordings folder): the folder is made canonical the same way, so a link anywhere along the
// path that points out of it is caught. Ok when the path lies inside; the refusal text otherwise.
Expected<void> check_inside(const std::filesystem::path& canonical, std::string_view root);

// The folders the file-system plugin may reach, written "$HOME/**", "$DOWNLOAD/**", ... (a
// folder variable with everything below it), plus files the user picked in a file dialog, which
// the page may then read or write although they lie elsewhere.
class FsScope {
 public:
  FsScope();
  // Fails for a pattern that is not a known variable followed by "/**".
  Expected<void> allow(std::string_view pattern);
  // Grants one exact file the user chose in a dialog. Thread-safe.
  void allow_picked(const std::filesystem::path& canonical) const;
  // The canonical path when the scope allows it; otherwise the refusal text. With
  // `follow_last` false, a symbolic link in the last element is the item itself (for removing
  // or examining the link), not what it points to.
  Expected<std::filesystem::path> check(std::string_view path, const PathResolver& resolver,
                                        bool follow_last = true) const;
  // The canonical folders the variables stand for now (those that resolve).
  std::vector<std::filesystem::path> roots(const PathResolver& resolver) const;
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  struct Picked {
    std::mutex mu;
    std::set<std::filesystem::path> files;
  };
  std::vector<std::string> patterns_;
  std::vector<std::string> variables_;
  std::shared_ptr<Picked> picked_;
};

class Permissions {
 public:
  // Grants `commands` ("plugin:window|show", ...) to the windows with these labels.
  void grant(const std::vector<std::string>& windows, const std::vector<std::string>& commands);
  bool allowed(std::string_view command, std::string_view window) const;
  // Every command granted to the window, in name order.
  std::vector<std::string> granted(std::string_view window) const;
  std::size_t size() const { return grants_.size(); }

  HttpScope http;
  OpenerScope opener;
  FsScope fs;

 private:
  std::map<std::string, std::set<std::string>, std::less<>> grants_;
};

// Expands {"fs", {"read_file", ...}} into "plugin:fs|read_file", ...
std::vector<std::string> plugin_commands(std::string_view plugin, const std::vector<std::string>& names);

}  // namespace shell
