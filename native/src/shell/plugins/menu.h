// Tray menus the page makes: resources of the one table, owned by the window that made them. A
// click on an item goes to the menu's channel as {id}.
#pragma once

#include <memory>

#include "shell/core/plugin.h"
#include "shell/core/resources.h"
#include "shell/desktop/dbus_menu.h"

namespace shell::plugins {

struct MenuResource final : Resource {
  std::shared_ptr<desktop::TrayMenu> menu = std::make_shared<desktop::TrayMenu>();
  // Tray icons still showing the menu keep it; the page no longer hears its clicks.
  void close() override { menu->on_click = nullptr; }
};

// "plugin:menu|…": new, append, prepend, insert, remove, remove_at, items, get, text, set_text,
// is_enabled, set_enabled, is_checked, set_checked.
std::unique_ptr<Plugin> menu();

}  // namespace shell::plugins
