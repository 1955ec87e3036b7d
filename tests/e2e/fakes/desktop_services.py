#!/usr/bin/python3
# Stand-ins for the desktop's D-Bus services, on the session bus of the environment:
#   desktop_services.py watcher        a StatusNotifierWatcher (what a panel that shows tray icons runs)
#   desktop_services.py notifications  a notification daemon that shows nothing
#   desktop_services.py filemanager    a file manager that notes the items it is asked to show
# Each prints one JSON line per event on standard output: {"ready": true} once its name is owned,
# then {"registered": ...} for each tray item, {"notify": {...}} for each notification or
# {"showItems": [uri, ...]} for each request to show items.
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""

NOTIFY_XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
</interface></node>"""

FILE_MANAGER_XML = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def say(obj):
    print(json.dumps(obj), flush=True)


def main():
    mode = sys.argv[1]
    items = []
    counter = [0]

    def watcher_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # A path registers the sender's object; a name registers that name's /StatusNotifierItem.
            bus_name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append(bus_name + obj)
            say({"registered": service, "busName": bus_name, "path": obj, "sender": sender})
            conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (bus_name + obj,)))
        invocation.return_value(None)

    def watcher_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def notify_call(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            counter[0] += 1
            say({"notify": {"app_name": app, "app_icon": icon, "summary": summary, "body": body,
                            "hints": sorted(hints.keys()), "expire_timeout": timeout, "id": counter[0]}})
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "test", "1", "1.2")))
        else:
            invocation.return_value(None)

    def file_manager_call(conn, sender, path, iface, method, params, invocation):
        uris, _startup = params.unpack()
        say({"showItems" if method == "ShowItems" else "showFolders": uris})
        invocation.return_value(None)

    if mode == "watcher":
        name, path, xml, call, get = "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML, watcher_call, watcher_get
    elif mode == "filemanager":
        name, path, xml, call, get = ("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", FILE_MANAGER_XML,
                                      file_manager_call, None)
    else:
        name, path, xml, call, get = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications", NOTIFY_XML,
                                      notify_call, None)

    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    conn.register_object(path, info, call, get, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        say({"ready": True})

    def lost(*_):
        say({"error": "could not own " + name})
        loop.quit()

    Gio.bus_own_name_on_connection(conn, name, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
