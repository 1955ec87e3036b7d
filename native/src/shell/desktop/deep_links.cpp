#include "shell/desktop/deep_links.h"

#include <glib.h>

#include "shell/core/text.h"

namespace shell::desktop {

std::optional<std::string> link_from_args(const std::vector<std::string>& args,
                                          const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  const std::string& arg = args[1];
  if (arg.empty() || !g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr)) return std::nullopt;
  // The argument goes on as given, so the relaxed parser's clean-ups must not be what made it
  // ours: no control characters, and the scheme written out at the very start.
  for (unsigned char c : arg) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  // Relaxed parsing accepts what browsers accept in a link (a blank in the path, say); the
  // scheme still has to be there and be one of ours.
  GUri* uri = g_uri_parse(arg.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr);
  if (!uri) return std::nullopt;
  const std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  if (arg.size() <= scheme.size() || arg[scheme.size()] != ':' || !iequals(arg.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  for (const auto& s : schemes) {
    if (iequals(scheme, s)) return arg;
  }
  return std::nullopt;
}

void DeepLinks::set_current(std::string url) {
  std::lock_guard lock(mu_);
  current_ = std::move(url);
}

std::optional<std::string> DeepLinks::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

}  // namespace shell::desktop
