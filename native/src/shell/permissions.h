// Which plugin commands each window may call. Compiled in, resolved before the shell starts,
// never changed at run time. Grants hold only for pages of the app's own origin: the IPC
// transport refuses every other caller before a grant is looked at.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class Permissions {
 public:
  // Grants `commands` ("plugin:window|show", ...) to the windows with these labels.
  void grant(const std::vector<std::string>& windows, const std::vector<std::string>& commands);
  bool allowed(std::string_view command, std::string_view window) const;
  std::size_t size() const { return grants_.size(); }

 private:
  std::map<std::string, std::set<std::string>, std::less<>> grants_;
};

// Expands {"fs", {"read_file", ...}} into "plugin:fs|read_file", ...
std::vector<std::string> plugin_commands(std::string_view plugin, const std::vector<std::string>& names);

}  // namespace shell
