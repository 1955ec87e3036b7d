/*
 * Checks version strings with a regular expression compiled once: "1.2.0-rc.1" passes, "1.02.0"
 * and "1.2" fail.
 */
#include "shell/core/config.h"

#include <regex>

namespace shell {

bool is_semver(const std::string& version) {
  static const std::regex re(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  return std::regex_match(version, re);
}

}  // namespace shell
