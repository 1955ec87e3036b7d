// Small D-Bus helpers the desktop integration shares: the text of a D-Bus error as the page and
// the log show it, and an interface read from its introspection XML.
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

// The first interface `xml` describes (the caller keeps the reference).
inline GDBusInterfaceInfo* interface_info(const char* xml) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return info;
}

}  // namespace shell::desktop
