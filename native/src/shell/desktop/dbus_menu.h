// A tray icon's menu as desktops read it: a flat list of items shared by the page's menu and
// every tray icon showing it, exported as com.canonical.dbusmenu over GDBus, one object for each
// icon. Needs no display: only a D-Bus connection and its main context. Main thread only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell::desktop {

struct TrayMenuItem {
  std::string id;               // the page's id, sent back on a click
  std::string kind = "normal";  // "normal", "check" or "separator"
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::int32_t dbus_id = 0;  // stable while the item lives
};

// A flat menu shared by the page's menu and every tray icon showing it.
class TrayMenu {
 public:
  // Told when the items change, so a tray icon showing the menu can tell the desktop.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void menu_changed() = 0;
    virtual void item_changed(const TrayMenuItem& item) = 0;
  };

  std::vector<TrayMenuItem> items;
  // Called with the page's id of a clicked item (after a check item was toggled).
  std::function<void(const std::string& id)> on_click;

  std::int32_t next_dbus_id() { return next_++; }
  TrayMenuItem* find(std::string_view id);
  TrayMenuItem* find_dbus(std::int32_t id);
  void changed();
  void item_changed(const TrayMenuItem& item);
  void observe(Observer* o) { observers_.insert(o); }
  void unobserve(Observer* o) { observers_.erase(o); }
  // A click from the desktop on the item with this dbusmenu id.
  void clicked(std::int32_t dbus_id);

 private:
  std::set<Observer*> observers_;
  std::int32_t next_ = 1;  // 0 is the root
};

// One tray icon's menu object at `path`: it answers what the desktop asks of the menu shown
// (none, until set_menu) and signals its changes.
class DBusMenu final : public TrayMenu::Observer, public std::enable_shared_from_this<DBusMenu> {
 public:
  DBusMenu(GDBusConnection* bus, std::string path);
  ~DBusMenu() override;
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  // Puts the object on the bus. False, with `error` set, when the bus refuses it.
  bool export_object(GError** error);

  const std::string& path() const { return path_; }
  const std::shared_ptr<TrayMenu>& menu() const { return menu_; }
  void set_menu(std::shared_ptr<TrayMenu> m);

  void menu_changed() override;
  void item_changed(const TrayMenuItem& item) override;

 private:
  void signal(const char* name, GVariant* params);
  GVariant* layout_of(std::int32_t parent) const;
  void on_method(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);

  static void free_weak(gpointer p);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer);
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer data);

  GDBusConnection* bus_;
  std::string path_;
  std::shared_ptr<TrayMenu> menu_;
  guint reg_ = 0;
  std::uint32_t revision_ = 1;
};

}  // namespace shell::desktop
