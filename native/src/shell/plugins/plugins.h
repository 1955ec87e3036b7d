// The app's plugins, one factory each. Registered by the app's start-up in its fixed order.
#pragma once

#include <memory>
#include <string>

#include "shell/plugin.h"

namespace shell::plugins {

// A plugin slot whose commands are not provided on this platform yet: it keeps its place in the
// set-up order and answers none of its commands.
std::unique_ptr<Plugin> slot(std::string name);

std::unique_ptr<Plugin> process();

}  // namespace shell::plugins
