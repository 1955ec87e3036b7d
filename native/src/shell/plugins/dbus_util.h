// The session bus for the plugins that speak D-Bus (tray, notifications). Main thread only.
#pragma once

#include <gio/gio.h>

#include <string>

#include "shell/core/result.h"
#include "shell/desktop/dbus_text.h"

namespace shell::plugins {

// A connection kept for the life of the program, made on first use.
inline Expected<GDBusConnection*> session_bus() {
  static GDBusConnection* bus = nullptr;
  if (bus && !g_dbus_connection_is_closed(bus)) return bus;
  GError* err = nullptr;
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!c) {
    std::string text = std::string("no session bus: ") + (err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return Error{text};
  }
  if (bus) g_object_unref(bus);
  bus = c;
  return bus;
}

using desktop::dbus_error_text;

}  // namespace shell::plugins
