// The app's built-in configuration: identity, windows, plugin settings, window grants and the
// embedded front end.
#pragma once

#include "shell/core/config.h"
#include "shell/core/permissions.h"

#include <string>
#include <vector>

namespace app {

// Built on the context-creation thread at start-up. Throws when a value does not parse.
shell::AppConfig build_config();
shell::Permissions build_permissions();
// The HTTP allow-list in its fixed order. Development and test builds add the loopback and
// tunnelling entries; released builds have neither.
std::vector<std::string> http_allow_list(bool dev_or_test);

// Written by the build from the front end's output (see tools/embed_assets.cpp).
shell::AssetTable embedded_assets();

}  // namespace app
