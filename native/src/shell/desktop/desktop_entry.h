// Desktop entry files: the launch-at-login entry.
#pragma once

#include <string>
#include <string_view>

namespace shell::desktop {

// A path as one argument of a desktop entry's Exec key (quoted when needed, "%" doubled).
std::string exec_argument(std::string_view path);

// The login entry: starts `exe` with no arguments.
std::string autostart_entry(std::string_view name, std::string_view exe);

}  // namespace shell::desktop
