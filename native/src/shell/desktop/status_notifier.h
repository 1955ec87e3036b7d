// A tray icon as desktops read it today: a StatusNotifierItem with its menu exported as
// com.canonical.dbusmenu (dbus_menu.h), both spoken directly over GDBus. KDE, GNOME's
// AppIndicator extension and the panels on wlroots and X11 read exactly these two interfaces, and
// no library in the system gives the page what it expects (the left click as an event of its
// own, a failed set-up when nothing shows the icon) without falling back to the old X11 embedding.
//
// Needs no display: only a D-Bus connection and its main context. Main thread only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/invoke.h"
#include "shell/desktop/dbus_menu.h"
#include "shell/desktop/dbus_text.h"

namespace shell::desktop {

struct TrayImage {
  int width = 0;
  int height = 0;
  Bytes rgba;
};

// One StatusNotifierItem with its dbusmenu, on the bus under a name of its own.
class StatusNotifierItem final : public std::enable_shared_from_this<StatusNotifierItem> {
 public:
  static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

  std::string id;
  std::string title;
  std::string tooltip;
  bool visible = true;
  bool menu_on_left_click = false;
  std::shared_ptr<const TrayImage> icon;
  // A click on the icon: "Left", "Middle" or "Right", and where.
  std::function<void(const char* button, int x, int y)> on_click;

  // `serial` tells several icons of one process apart (their bus names and paths).
  StatusNotifierItem(GDBusConnection* bus, int serial);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Exports the item and its menu, takes the bus name and registers with the desktop's watcher.
  // `done` gets an empty text on success, else what failed.
  void start(std::function<void(std::string)> done);

  const std::shared_ptr<TrayMenu>& menu() const { return dbus_menu_->menu(); }
  void set_menu(std::shared_ptr<TrayMenu> m);
  void icon_changed();
  void title_changed();
  void tooltip_changed();
  void status_changed();

  const std::string& bus_name() const { return bus_name_; }
  const std::string& item_path() const { return item_path_; }
  const std::string& menu_path() const { return dbus_menu_->path(); }

 private:
  using Reply = std::function<void(GVariant*, std::string)>;
  void call_bus(const char* name, const char* path, const char* iface, const char* method, GVariant* params, Reply reply);
  void register_with_watcher(std::function<void(std::string)> done);
  void watch_watcher();
  void signal_item(const char* name, GVariant* params);
  GVariant* pixmaps() const;
  GVariant* item_property(const char* name) const;

  static StatusNotifierItem* from(gpointer data, std::shared_ptr<StatusNotifierItem>& keep);
  static void free_weak(gpointer p);
  static GVariant* on_item_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data);
  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data);

  GDBusConnection* bus_;
  int serial_;
  std::shared_ptr<DBusMenu> dbus_menu_;
  std::string bus_name_;
  std::string item_path_;
  guint item_reg_ = 0;
  guint watch_ = 0;
  bool named_ = false;
  std::string registered_with_;  // the unique bus name of the watcher the item registered with
};

}  // namespace shell::desktop
