/*
 * Decides what a window or a command may reach: commands, URLs to fetch, links to open and file
 * paths. The checks work from allow lists, so what no entry covers is refused, with false or an
 * Error. Input is brought to one form before it is compared: web URLs through parse_http_url,
 * paths through canonical_path, both called by the scopes' own check methods. The lists are filled
 * beforehand through grant, allow and the pattern parser; picked files can be added later, under
 * their own lock.
 */
#include "shell/core/permissions.h"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "shell/core/paths.h"
#include "shell/core/text.h"

namespace shell {
namespace fs = std::filesystem;

void Permissions::grant(const std::vector<std::string>& windows, const std::vector<std::string>& commands) {
  for (const auto& c : commands) grants_[c].insert(windows.begin(), windows.end());
}

bool Permissions::allowed(std::string_view command, std::string_view window) const {
  auto it = grants_.find(command);
  return it != grants_.end() && it->second.count(std::string(window)) > 0;
}

std::vector<std::string> Permissions::granted(std::string_view window) const {
  std::vector<std::string> out;
  for (const auto& [command, windows] : grants_) {
    if (windows.count(std::string(window))) out.push_back(command);
  }
  return out;
}

std::vector<std::string> plugin_commands(std::string_view plugin, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  // allowed compares the whole text, so grants and calls must both use this form: plugin "fs" and
  // name "read" give "plugin:fs|read".
  for (const auto& n : names) out.push_back("plugin:" + std::string(plugin) + "|" + n);
  return out;
}

// ---- URLs ----

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

int default_port(std::string_view scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : -1; }

bool has_control_or_space(std::string_view s) {
  // unsigned char keeps UTF-8 bytes from 0x80 up from turning negative and counting as controls.
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

Expected<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  UrlPattern p;
  p.text = std::string(pattern);
  const auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return Error{"invalid URL pattern (no scheme): " + p.text};
  p.scheme = lower(pattern.substr(0, sep));
  if (p.scheme != "http" && p.scheme != "https") return Error{"invalid URL pattern (scheme): " + p.text};
  std::string_view rest = pattern.substr(sep + 3);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || rest.substr(slash) != "/*") {
    return Error{"invalid URL pattern (the path must be /*): " + p.text};
  }
  std::string_view authority = rest.substr(0, slash);
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    if (authority.substr(colon) != ":*") return Error{"invalid URL pattern (port): " + p.text};
    p.any_port = true;
    authority = authority.substr(0, colon);
  }
  if (starts_with(authority, "*.")) {
    p.subdomains = true;
    authority.remove_prefix(2);
  }
  if (authority.empty() || authority.find_first_of("*/@?#[] ") != std::string_view::npos) {
    return Error{"invalid URL pattern (host): " + p.text};
  }
  p.host = lower(authority);
  return p;
}

Expected<ParsedUrl> parse_http_url(std::string_view url) {
  if (has_control_or_space(url)) return Error{"invalid URL: it contains blanks or control characters"};
  GError* err = nullptr;
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &err);
  if (!uri) {
    std::string why = err ? err->message : "unparsable";
    g_clear_error(&err);
    return Error{"invalid URL: " + why};
  }
  // What is needed is copied out before the unref, so the refusals below can return without a
  // leak.
  ParsedUrl out;
  out.scheme = lower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  out.host = host ? lower(host) : "";
  out.port = g_uri_get_port(uri);
  const bool credentials = g_uri_get_userinfo(uri) != nullptr;
  g_uri_unref(uri);
  if (out.scheme != "http" && out.scheme != "https") return Error{"invalid URL: only http and https can be fetched"};
  if (out.host.empty()) return Error{"invalid URL: it names no host"};
  if (credentials) return Error{"invalid URL: a URL that carries credentials is refused"};
  const bool v6 = out.host.find(':') != std::string::npos;
  out.origin = out.scheme + "://" + (v6 ? "[" + out.host + "]" : out.host);
  if (out.port != -1 && out.port != default_port(out.scheme)) out.origin += ":" + std::to_string(out.port);
  return out;
}

bool HttpScope::allows(const ParsedUrl& url) const {
  for (const auto& p : patterns_) {
    if (p.scheme != url.scheme) continue;
    // Without any_port, a URL passes with no port or its scheme's usual one; https on 8443 is
    // refused.
    if (!p.any_port && url.port != -1 && url.port != default_port(url.scheme)) continue;
    if (p.subdomains) {
      const std::string suffix = "." + p.host;
      // "*.example.org" matches "a.example.org" but neither "example.org" nor "badexample.org";
      // the size test also keeps the subtraction from wrapping below zero.
      if (url.host.size() <= suffix.size() || url.host.compare(url.host.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
    } else if (url.host != p.host) {
      continue;
    }
    return true;
  }
  return false;
}

Expected<ParsedUrl> HttpScope::check(std::string_view url) const {
  auto parsed = parse_http_url(url);
  if (!parsed) return parsed;
  if (!allows(*parsed)) return Error{"url not allowed on the configured scope: " + parsed->origin};
  return parsed;
}

Expected<void> OpenerScope::check(std::string_view url) const {
  const auto colon = url.find(':');
  std::string scheme = colon == std::string_view::npos ? "" : lower(url.substr(0, colon));
  bool valid_scheme = !scheme.empty() && g_ascii_isalpha(scheme[0]);
  for (char c : scheme) valid_scheme = valid_scheme && (g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.');
  if (!valid_scheme) return Error{"not allowed to open this link: it has no scheme"};
  // This comes before the allow list, so such a link is refused even if schemes_ holds it.
  if (scheme == "ms-settings") {
    return Error{"not allowed to open \"ms-settings:\" links: they open Windows Settings pages, which do not exist on "
                 "this system"};
  }
  if (schemes_.count(scheme) == 0) {
    std::string allowed;
    for (const auto& s : schemes_) allowed += (allowed.empty() ? "" : ", ") + s + ":";
    return Error{"not allowed to open a \"" + scheme + ":\" link (only " + allowed + " links are opened)"};
  }
  const std::string text(url);
  // The control check must come first: a NUL counts as one, and c_str() would hide what follows it
  // from GLib.
  if (has_control_or_space(text) || !g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return Error{"not allowed to open this link: it is not a valid URL"};
  }
  if (scheme == "http" || scheme == "https") {
    auto parsed = parse_http_url(text);
    if (!parsed) return Error{"not allowed to open this link: " + parsed.error()};
  }
  return {};
}

// ---- paths ----

Expected<fs::path> canonical_path(std::string_view input) {
  if (input.empty()) return Error{"the path is empty"};
  if (input.find('\0') != std::string_view::npos) return Error{"the path contains a NUL character"};
  if (input.front() != '/') return Error{"the path must be absolute: " + std::string(input)};
  std::vector<std::string> elements;
  for (std::size_t i = 0; i < input.size();) {
    const auto next = input.find('/', i);
    const auto end = next == std::string_view::npos ? input.size() : next;
    // Empty elements are dropped, so "/a//b/" gives a and b; "." and ".." are kept for realpath,
    // as ".." after a link means the target's parent.
    if (end > i) elements.emplace_back(input.substr(i, end - i));
    i = end + 1;
  }
  // The longest prefix that exists, resolved by the system; the rest must be plain names.
  for (std::size_t n = elements.size() + 1; n-- > 0;) {
    // n counts the elements in the prefix, starting with all of them. For /home/a/new/x.txt where
    // only /home/a exists, n goes 4, 3, 2; then "new" and "x.txt" are appended to what realpath
    // gave.
    std::string prefix;
    for (std::size_t i = 0; i < n; ++i) prefix += "/" + elements[i];
    if (prefix.empty()) prefix = "/";
    char* resolved = realpath(prefix.c_str(), nullptr);
    if (!resolved) {
      // Only a missing element shortens the prefix; after another failure, such as denied access,
      // the rest cannot be taken as plain names.
      if (errno == ENOENT && n > 0) continue;
      const int e = errno;
      return Error{"cannot resolve the path " + std::string(input) + ": " + std::strerror(e)};
    }
    fs::path out(resolved);
    std::free(resolved);
    for (std::size_t i = n; i < elements.size(); ++i) {
      if (elements[i] == ".") continue;
      if (elements[i] == "..") return Error{"the path " + std::string(input) + " climbs out of a folder that does not exist"};
      out /= elements[i];
    }
    return out;
  }
  return Error{"cannot resolve the path " + std::string(input)};
}

bool path_within(const fs::path& path, const fs::path& root) {
  // Whole elements are compared, so /home/ab is not within /home/a, as a text prefix would have
  // it; the root itself counts as within. No link or ".." is resolved here, so both paths must be
  // canonical already.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Expected<void> check_inside(const fs::path& canonical, std::string_view root) {
  auto folder = canonical_path(root);
  if (!folder) return Error{"cannot check the path against its folder: " + folder.error()};
  if (!path_within(canonical, *folder)) {
    return Error{"forbidden path: " + canonical.string() + " lies outside " + std::string(root)};
  }
  return {};
}

namespace {

Expected<fs::path> resolve_variable(std::string_view var, const PathResolver& r) {
  if (var == "$HOME") return r.home_dir();
  if (var == "$DESKTOP") return r.desktop_dir();
  if (var == "$DOCUMENT") return r.document_dir();
  if (var == "$DOWNLOAD") return r.download_dir();
  if (var == "$AUDIO") return r.audio_dir();
  return Error{"unknown folder variable " + std::string(var)};
}

}  // namespace

FsScope::FsScope() : picked_(std::make_shared<Picked>()) {}

Expected<void> FsScope::allow(std::string_view pattern) {
  const auto slash = pattern.find('/');
  if (slash == std::string_view::npos || pattern.substr(slash) != "/**") {
    return Error{"invalid file-system scope pattern (expected $FOLDER/**): " + std::string(pattern)};
  }
  const std::string var(pattern.substr(0, slash));
  PathResolver probe("probe");
  // Only an unknown variable fails here, told by the first word of resolve_variable's message, so
  // rewording that breaks this test. A folder that cannot be resolved yet is accepted, as roots
  // looks it up anew on each check.
  if (auto r = resolve_variable(var, probe); !r && starts_with(r.error(), "unknown")) return Error{r.error()};
  patterns_.emplace_back(pattern);
  variables_.push_back(var);
  return {};
}

void FsScope::allow_picked(const fs::path& canonical) const {
  std::lock_guard lock(picked_->mu);
  // The set matches exact paths, so picking a folder does not open its contents.
  picked_->files.insert(canonical);
}

std::vector<fs::path> FsScope::roots(const PathResolver& resolver) const {
  std::vector<fs::path> out;
  for (const auto& var : variables_) {
    auto dir = resolve_variable(var, resolver);
    // A folder that cannot be resolved is left out, which narrows the scope rather than failing
    // the check.
    if (!dir) continue;
    auto canonical = canonical_path(dir->string());
    if (canonical) out.push_back(std::move(*canonical));
  }
  return out;
}

Expected<fs::path> FsScope::check(std::string_view path, const PathResolver& resolver, bool follow_last) const {
  Expected<fs::path> canonical = Error{""};
  if (follow_last) {
    canonical = canonical_path(path);
  } else {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    // The last name stays unresolved so that the result names a link itself, not its target:
    // "/home/a/link/" becomes the canonical "/home/a" plus "link".
    const auto slash = trimmed.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (slash == std::string_view::npos || name.empty() || name == "." || name == "..") {
      canonical = canonical_path(path);
    } else {
      // slash + 1 keeps the slash, so "/x" has the parent "/" and not an empty path, which
      // canonical_path refuses.
      canonical = canonical_path(trimmed.substr(0, slash + 1));
      if (canonical) *canonical /= std::string(name);
    }
  }
  if (!canonical) return canonical;
  for (const auto& root : roots(resolver)) {
    if (path_within(*canonical, root)) return canonical;
  }
  {
    std::lock_guard lock(picked_->mu);
    if (picked_->files.count(*canonical)) return canonical;
  }
  return Error{"forbidden path: " + std::string(path) + " lies outside the folders this app may use"};
}

}  // namespace shell
