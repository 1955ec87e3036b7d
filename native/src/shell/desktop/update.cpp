/*
 * Decides whether an update server's answer describes an update worth taking.
 * `parse_update_manifest` reads the JSON, picks the entry for the platform and hands its version
 * to `compare_versions`, which parses both sides into `Version` and compares them part by part.
 * Filling the endpoint, checking the download address and matching the signature's comment are
 * separate steps for the caller: the manifest parser runs none of them. No state is kept between
 * calls.
 */
#include "shell/desktop/update.h"

#include <sys/utsname.h>

#include <charconv>
#include <vector>

namespace shell::desktop {
namespace {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// A leading zero disqualifies, so "0" is a number but "01" is not.
bool is_number(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return s.size() == 1 || s[0] != '0';
}

std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Cut before the search for a dash, since build data may hold one: "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);  // build data has no order
  std::string_view core = s;
  Version v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    std::string_view pre = s.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    // "rc.1" becomes {"rc", "1"}. An empty part fails, so "rc..1" and "rc." are refused.
    while (true) {
      const auto dot = pre.find('.');
      std::string_view part = pre.substr(0, dot);
      if (part.empty()) return std::nullopt;
      v.pre.emplace_back(part);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  unsigned long long* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    std::string_view part = core.substr(0, dot);
    if (!is_number(part)) return std::nullopt;
    std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  return v;
}

int cmp_ident(const std::string& a, const std::string& b) {
  const bool an = is_number(a), bn = is_number(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, and equal lengths compare digit by
    // digit as text. So "9" sorts before "10" with no conversion that could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
  return a < b ? -1 : (a == b ? 0 : 1);
}

std::string text_field(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string update_target() { return "linux"; }

std::string update_arch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  std::string m = u.machine;
  if (m == "amd64") return "x86_64";
  if (m == "arm64") return "aarch64";
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return "i686";
  return m;
}

std::string fill_endpoint(std::string_view pattern, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  std::string out(pattern);
  const std::pair<std::string_view, std::string_view> subs[] = {
      {"{{target}}", target}, {"{{arch}}", arch}, {"{{current_version}}", current_version}};
  for (const auto& [key, value] : subs) {
    // The search resumes after the inserted value, so a value that contains its own placeholder
    // cannot loop forever.
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size())) {
      out.replace(at, key.size(), value);
    }
  }
  return out;
}

Expected<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va) return Error{"\"" + std::string(a) + "\" is not a version"};
  if (!vb) return Error{"\"" + std::string(b) + "\" is not a version"};
  for (auto [x, y] : {std::pair{va->major, vb->major}, {va->minor, vb->minor}, {va->patch, vb->patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release sorts before its release.
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i) {
    if (int c = cmp_ident(va->pre[i], vb->pre[i])) return c;
  }
  // The shared identifiers are all equal here, so the longer list is the later version: "rc" sorts
  // before "rc.1".
  if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
  return 0;
}

Expected<std::optional<UpdateInfo>> parse_update_manifest(std::string_view body, std::string_view target,
                                                         std::string_view arch, std::string_view current) {
  auto j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error{"the update server's answer is not a JSON object"};
  UpdateInfo info;
  info.version = text_field(j, "version");
  if (info.version.empty()) return Error{"the update server's answer has no version"};
  info.notes = text_field(j, "notes");
  info.pub_date = text_field(j, "pub_date");
  // Points into `j`, so `j` may be moved away only after the last read through it.
  const nlohmann::ordered_json* entry = &j;
  if (auto p = j.find("platforms"); p != j.end()) {
    const std::string key = std::string(target) + "-" + std::string(arch);
    // A "platforms" member of the wrong type or without this key is an error, even if a top-level
    // "url" exists.
    if (!p->is_object() || !p->contains(key) || !(*p)[key].is_object()) {
      return Error{"the update server offers nothing for " + key};
    }
    entry = &(*p)[key];
  }
  info.url = text_field(*entry, "url");
  info.signature = text_field(*entry, "signature");
  if (info.url.empty()) return Error{"the update server's answer has no download URL"};
  if (info.signature.empty()) return Error{"the update server's answer has no signature"};
  // Comes after the field checks, so an answer lacking a URL or signature is an error even when
  // its version is not newer.
  auto order = compare_versions(info.version, current);
  if (!order) return Error{"the update server's answer has a bad version: " + order.error()};
  if (*order <= 0) return std::optional<UpdateInfo>{};  // never a downgrade or the same version
  info.raw = std::move(j);
  return std::optional<UpdateInfo>{std::move(info)};
}

Expected<void> check_download_url(std::string_view url, bool allow_loopback_http) {
  const auto colon = url.find("://");
  // Without "://" the scheme is empty and matches neither branch below, so `colon` serves as an
  // offset only when it was found.
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme == "https" && url.size() > colon + 3) return {};
  if (scheme == "http" && allow_loopback_http) {
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Text up to the last '@' is user information: "localhost@example" names the host "example".
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest;
    if (!host.empty() && host.front() == '[') {
      // "[::1]:8080" is cut to "[::1]". With no ']' the npos + 1 wraps to 0, and the empty host is
      // refused.
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    if (host == "127.0.0.1" || host == "[::1]" || host == "localhost") return {};
  }
  return Error{"the download address must use https"};
}

bool comment_names_version(std::string_view comment, std::string_view version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  if (version.empty()) return false;
  // Characters that continue a version: a name next to any of them is part of a longer one.
  const auto continues = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' || c == '_';
  };
  // A refused hit does not end the search: in "11.0.3 1.0.3" the hit at 1 follows a digit, and the
  // one at 7 is accepted.
  for (std::size_t at = comment.find(version); at != std::string_view::npos; at = comment.find(version, at + 1)) {
    std::size_t start = at;
    // The "v" counts as part of the name, so the character before it decides: "v1.0.3" is accepted
    // and "rev1.0.3" is not.
    if (start > 0 && (comment[start - 1] == 'v' || comment[start - 1] == 'V')) --start;
    const bool clean_start = start == 0 || (!continues(comment[start - 1]) && comment[start - 1] != '.');
    const std::size_t end = at + version.size();
    // A full stop may end a sentence, but not begin another number ("1.0.3.1").
    const bool clean_end = end == comment.size() || (!continues(comment[end]) &&
                                                     !(comment[end] == '.' && end + 1 < comment.size() &&
                                                       continues(comment[end + 1])));
    if (clean_start && clean_end) return true;
  }
  return false;
}

}  // namespace shell::desktop
