// The text of a D-Bus error as the page and the log show it.
#pragma once

#include <gio/gio.h>

#include <string>

namespace shell::desktop {

// Without GIO's remote-error prefix.
inline std::string dbus_error_text(GError* err) {
  if (!err) return "unknown error";
  if (g_dbus_error_is_remote_error(err)) g_dbus_error_strip_remote_error(err);
  return err->message;
}

}  // namespace shell::desktop
