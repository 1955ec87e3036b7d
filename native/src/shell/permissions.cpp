/*
 * Keeps, for each command, the set of windows that may call it. Grants add up, and a command
 * without a grant is refused in each window.
 */
#include "shell/permissions.h"

namespace shell {

void Permissions::grant(const std::vector<std::string>& windows, const std::vector<std::string>& commands) {
  for (const auto& c : commands) grants_[c].insert(windows.begin(), windows.end());
}

bool Permissions::allowed(std::string_view command, std::string_view window) const {
  auto it = grants_.find(command);
  return it != grants_.end() && it->second.count(std::string(window)) > 0;
}

// Plugin "fs" with the name "read" gives "plugin:fs|read".
std::vector<std::string> plugin_commands(std::string_view plugin, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back("plugin:" + std::string(plugin) + "|" + n);
  return out;
}

}  // namespace shell
