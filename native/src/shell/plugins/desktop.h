// The desktop-integration plugins: one running copy with its hand-over to deep-link handling,
// deep links, launch at login, notifications and the updater; and the shell's own tray, menu
// and image services.
#pragma once

#include <memory>
#include <vector>

#include "shell/core/plugin.h"
#include "shell/desktop/deep_links.h"

namespace shell::plugins {

// Both share `links`: a later launch's link becomes the current one.
std::unique_ptr<Plugin> single_instance(std::shared_ptr<desktop::DeepLinks> links);
std::unique_ptr<Plugin> deep_link(std::shared_ptr<desktop::DeepLinks> links);
// True once the single-instance plugin's set-up took the one-copy lock: no other copy of the app
// runs for this user, so what earlier copies left behind may be cleared.
bool only_running_copy();
std::unique_ptr<Plugin> autostart();
std::unique_ptr<Plugin> notification();
std::unique_ptr<Plugin> updater();

// Core services of the shell: the tray's images, menus and icons (see image.h and menu.h).
std::unique_ptr<Plugin> image();
std::unique_ptr<Plugin> menu();
std::unique_ptr<Plugin> tray();

}  // namespace shell::plugins
