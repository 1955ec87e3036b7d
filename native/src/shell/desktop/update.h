// What the updater needs besides the network: the endpoint's placeholders, version order and
// the update server's answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/result.h"

namespace shell::desktop {

// "linux" and the processor architecture as update servers name them ("x86_64", "aarch64", ...).
std::string update_target();
std::string update_arch();

// Replaces {{target}}, {{arch}} and {{current_version}}.
std::string fill_endpoint(std::string_view pattern, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// Semantic-version order: negative, zero or positive. A leading "v" is allowed. Fails on text
// that is not a version.
Expected<int> compare_versions(std::string_view a, std::string_view b);

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // the minisign signature as the server sent it
  nlohmann::ordered_json raw;
};

// The server's answer: either one update ({version, url, signature, notes, pub_date}) or one
// with a "platforms" map keyed "<target>-<arch>". Nothing when the version is not newer than
// `current`.
Expected<std::optional<UpdateInfo>> parse_update_manifest(std::string_view body, std::string_view target,
                                                         std::string_view arch, std::string_view current);

// Whether an update may be fetched from `url`: https only; plain http to this machine
// (127.0.0.1, [::1], localhost) only when `allow_loopback_http` (development and test builds).
Expected<void> check_download_url(std::string_view url, bool allow_loopback_http);

// Whether a signature's trusted comment names `version` as a word of its own ("VevurIviru
// 1.0.3", "version: v1.0.3"), so that a signature made for one version cannot be served as
// another's: "1.0.3" is not named by "1.0.30", "11.0.3" or "1.0.3-rc.1".
bool comment_names_version(std::string_view comment, std::string_view version);

}  // namespace shell::desktop
