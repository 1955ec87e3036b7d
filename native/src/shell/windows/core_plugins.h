// The shell's own services, present in every app: events, app information, window control,
// paths and the closing of held resources.
#pragma once

#include <memory>
#include <vector>

#include "shell/core/plugin.h"

namespace shell {

std::vector<std::unique_ptr<Plugin>> make_core_plugins();

// Window control for the page (window_plugin.cpp).
std::unique_ptr<Plugin> window_plugin();

}  // namespace shell
