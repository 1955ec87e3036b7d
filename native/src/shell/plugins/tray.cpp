// The shell's image, menu, tray and resource services.
//
// The tray icon is a StatusNotifierItem with its menu exported as com.canonical.dbusmenu, both
// spoken directly over GDBus: desktops that show tray icons today (KDE, GNOME's AppIndicator
// extension, panels on wlroots and X11) read exactly these two interfaces, and no library in
// the system gives the page what it expects (the left click as an event of its own, a failed
// set-up when nothing shows the icon) without falling back to the old X11 embedding.
//
// Images, menus and tray icons are resources with ids; the page frees them with
// "resources|close". Everything here runs on the GTK thread.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <variant>

#include "shell/plugins/dbus_util.h"
#include "shell/plugins/desktop.h"
#include "shell/text.h"

namespace shell::plugins {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewMenu"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info(const char* xml) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return info;
}

struct Image {
  int width = 0;
  int height = 0;
  Bytes rgba;
};

struct MenuItem {
  std::string id;            // the page's id, sent back on a click
  std::string kind = "normal";  // "normal", "check" or "separator"
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::int32_t dbus_id = 0;  // stable while the item lives
};

class Menu;

// Told when a menu's items change, so a tray showing it can tell the desktop.
class MenuObserver {
 public:
  virtual ~MenuObserver() = default;
  virtual void menu_changed() = 0;
  virtual void item_changed(const MenuItem& item) = 0;
};

class Menu {
 public:
  Channel handler;
  std::vector<MenuItem> items;
  std::set<MenuObserver*> observers;

  std::int32_t next_dbus_id() { return next_++; }
  MenuItem* find(std::string_view id) {
    for (auto& i : items) {
      if (i.id == id) return &i;
    }
    return nullptr;
  }
  MenuItem* find_dbus(std::int32_t id) {
    for (auto& i : items) {
      if (i.dbus_id == id) return &i;
    }
    return nullptr;
  }
  void changed() {
    for (auto* o : std::set<MenuObserver*>(observers)) o->menu_changed();
  }
  void item_changed(const MenuItem& item) {
    for (auto* o : std::set<MenuObserver*>(observers)) o->item_changed(item);
  }

 private:
  std::int32_t next_ = 1;  // 0 is the root
};

Json item_json(const MenuItem& i) {
  return Json{{"id", i.id}, {"kind", i.kind}, {"text", i.text}, {"enabled", i.enabled}, {"checked", i.checked}};
}

class Tray;

// The resources of every page, by id.
struct Resources {
  std::uint32_t next = 1;
  std::map<std::uint32_t, std::variant<std::shared_ptr<Image>, std::shared_ptr<Menu>, std::shared_ptr<Tray>>> table;

  template <class T>
  std::shared_ptr<T> get(const Json& rid) {
    if (!rid.is_number_unsigned()) return nullptr;
    auto it = table.find(rid.get<std::uint32_t>());
    if (it == table.end()) return nullptr;
    auto* p = std::get_if<std::shared_ptr<T>>(&it->second);
    return p ? *p : nullptr;
  }
  template <class T>
  std::uint32_t add(std::shared_ptr<T> value) {
    const std::uint32_t rid = next++;
    table.emplace(rid, std::move(value));
    return rid;
  }
};

std::string dbus_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out.push_back('_');  // a single "_" marks a mnemonic
    out.push_back(c);
  }
  return out;
}

GVariant* item_properties(const MenuItem& i) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (i.kind == "separator") {
    g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(dbus_label(i.text).c_str()));
    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(i.enabled));
    if (i.kind == "check") {
      g_variant_builder_add(&b, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
      g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(i.checked ? 1 : 0));
    }
  }
  g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&b);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// One StatusNotifierItem with its dbusmenu, on the session bus under a name of its own.
class Tray final : public MenuObserver, public std::enable_shared_from_this<Tray> {
 public:
  std::string id;
  std::string title;
  std::string tooltip;
  bool visible = true;
  bool menu_on_left_click = false;
  std::shared_ptr<Image> icon;
  std::shared_ptr<Menu> menu;
  Channel handler;

  Tray(GDBusConnection* bus, int serial) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), serial_(serial) {
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
    item_path_ = serial == 1 ? "/StatusNotifierItem" : "/StatusNotifierItem" + std::to_string(serial);
    menu_path_ = "/MenuBar" + std::to_string(serial);
  }

  ~Tray() override {
    set_menu(nullptr);
    if (watch_) g_bus_unwatch_name(watch_);
    if (item_reg_) g_dbus_connection_unregister_object(bus_, item_reg_);
    if (menu_reg_) g_dbus_connection_unregister_object(bus_, menu_reg_);
    if (named_) {
      g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                             -1, nullptr, nullptr, nullptr);
    }
    g_object_unref(bus_);
  }

  // Exports the item and its menu, takes the bus name and registers with the desktop's watcher.
  // `done` gets an empty text on success, else what failed.
  void start(std::function<void(std::string)> done) {
    static GDBusInterfaceInfo* item_info = interface_info(kItemXml);
    static GDBusInterfaceInfo* menu_info = interface_info(kMenuXml);
    static const GDBusInterfaceVTable item_vtable{&Tray::on_item_call, &Tray::on_item_get, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{&Tray::on_menu_call, &Tray::on_menu_get, nullptr, {}};
    GError* err = nullptr;
    // The registrations hold a weak reference: a call arriving after the tray is gone is dropped.
    auto* weak_item = new std::weak_ptr<Tray>(shared_from_this());
    item_reg_ = g_dbus_connection_register_object(bus_, item_path_.c_str(), item_info, &item_vtable, weak_item,
                                                  &Tray::free_weak, &err);
    if (item_reg_) {
      auto* weak_menu = new std::weak_ptr<Tray>(shared_from_this());
      menu_reg_ = g_dbus_connection_register_object(bus_, menu_path_.c_str(), menu_info, &menu_vtable, weak_menu,
                                                    &Tray::free_weak, &err);
    }
    if (!item_reg_ || !menu_reg_) {
      std::string text = "could not create the tray icon: " + dbus_error_text(err);
      g_error_free(err);
      done(text);
      return;
    }
    std::weak_ptr<Tray> weak = shared_from_this();
    call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */),
             [weak, done](GVariant*, std::string error) {
               auto self = weak.lock();
               if (!self) return;
               if (!error.empty()) return done("could not create the tray icon: " + error);
               self->named_ = true;
               self->register_with_watcher([weak, done](std::string error) {
                 auto self = weak.lock();
                 if (!self) return;
                 if (!error.empty()) {
                   return done(
                       "could not create the tray icon: no StatusNotifierWatcher answers on the session bus, so "
                       "this desktop shows no tray icons (" +
                       error + ")");
                 }
                 self->watch_watcher();
                 done("");
               });
             });
  }

  void set_menu(std::shared_ptr<Menu> m) {
    if (menu) menu->observers.erase(this);
    menu = std::move(m);
    if (menu) menu->observers.insert(this);
    menu_changed();
    signal_item("NewMenu", nullptr);
  }
  void icon_changed() { signal_item("NewIcon", nullptr); }
  void title_changed() { signal_item("NewTitle", nullptr); }
  void tooltip_changed() { signal_item("NewToolTip", nullptr); }
  void status_changed() { signal_item("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive")); }

  void menu_changed() override {
    ++revision_;
    signal_menu("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
  }
  void item_changed(const MenuItem& item) override {
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", item.dbus_id, item_properties(item));
    signal_menu("ItemsPropertiesUpdated",
                g_variant_new("(a(ia{sv})@a(ias))", &updated, g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
  }

 private:
  using Reply = std::function<void(GVariant*, std::string)>;

  void call_bus(const char* name, const char* path, const char* iface, const char* method, GVariant* params, Reply reply) {
    auto* heap = new Reply(std::move(reply));
    g_dbus_connection_call(
        bus_, name, path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Reply> r(static_cast<Reply*>(data));
          GError* err = nullptr;
          GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
          if (v) {
            (*r)(v, "");
            g_variant_unref(v);
          } else {
            std::string text = dbus_error_text(err);
            g_error_free(err);
            (*r)(nullptr, text);
          }
        },
        heap);
  }

  void register_with_watcher(std::function<void(std::string)> done) {
    // Hosts find the item by its well-known name at the usual path; a second icon registers by path.
    const std::string what = serial_ == 1 ? bus_name_ : item_path_;
    call_bus(kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem", g_variant_new("(s)", what.c_str()),
             [done](GVariant*, std::string error) { done(error); });
  }

  // A watcher that starts later (a panel restarted) learns about the icon again.
  void watch_watcher() {
    auto* weak = new std::weak_ptr<Tray>(shared_from_this());
    watch_ = g_bus_watch_name_on_connection(
        bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          auto self = static_cast<std::weak_ptr<Tray>*>(data)->lock();
          if (!self) return;
          if (self->first_appearance_) {
            self->first_appearance_ = false;  // the watcher we just registered with
            return;
          }
          self->register_with_watcher([](std::string error) {
            if (!error.empty()) std::fprintf(stderr, "[tray] could not register again: %s\n", error.c_str());
          });
        },
        nullptr, weak, &Tray::free_weak);
  }

  static void free_weak(gpointer p) { delete static_cast<std::weak_ptr<Tray>*>(p); }

  void signal_item(const char* name, GVariant* params) {
    if (!item_reg_) {
      if (params) g_variant_unref(g_variant_ref_sink(params));
      return;
    }
    g_dbus_connection_emit_signal(bus_, nullptr, item_path_.c_str(), "org.kde.StatusNotifierItem", name, params, nullptr);
  }
  void signal_menu(const char* name, GVariant* params) {
    if (!menu_reg_) {
      g_variant_unref(g_variant_ref_sink(params));
      return;
    }
    g_dbus_connection_emit_signal(bus_, nullptr, menu_path_.c_str(), "com.canonical.dbusmenu", name, params, nullptr);
  }

  void send_click(const char* button, gint x, gint y) {
    handler.send(Json{{"type", "Click"},
                      {"id", id},
                      {"position", {{"x", x}, {"y", y}}},
                      {"rect", {{"position", {{"x", x}, {"y", y}}}, {"size", {{"width", 0}, {"height", 0}}}}},
                      {"button", button},
                      {"buttonState", "Up"}});
  }

  GVariant* pixmaps() const {
    if (!icon || icon->rgba.empty()) return empty_pixmaps();
    // ARGB32 in network byte order.
    Bytes argb(icon->rgba.size());
    for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* one = g_variant_new("(ii@ay)", icon->width, icon->height, data);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
  }

  GVariant* item_property(const char* name) const {
    const std::string_view p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(id.c_str());
    if (p == "Title") return g_variant_new_string(title.c_str());
    if (p == "Status") return g_variant_new_string(visible ? "Active" : "Passive");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return pixmaps();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(menu_on_left_click);
    if (p == "Menu") return g_variant_new_object_path(menu ? menu_path_.c_str() : "/");
    return g_variant_new_string("");  // the icon names: the icon travels as pixels
  }

  static Tray* from(gpointer data, std::shared_ptr<Tray>& keep) {
    keep = static_cast<std::weak_ptr<Tray>*>(data)->lock();
    return keep.get();
  }

  static GVariant* on_item_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data) {
    std::shared_ptr<Tray> keep;
    Tray* self = from(data, keep);
    if (!self) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the tray icon is gone");
      return nullptr;
    }
    return self->item_property(property);
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    std::shared_ptr<Tray> keep;
    Tray* self = from(data, keep);
    const std::string_view m = method;
    if (self && (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu")) {
      gint x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      self->send_click(m == "Activate" ? "Left" : (m == "SecondaryActivate" ? "Middle" : "Right"), x, y);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GVariant* layout_of(std::int32_t parent) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent == 0) {
      if (menu) {
        for (const auto& i : menu->items) {
          GVariant* empty = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
          g_variant_builder_add(&children, "v", g_variant_new("(i@a{sv}@av)", i.dbus_id, item_properties(i), empty));
        }
      }
      GVariantBuilder root;
      g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
      return g_variant_new("(ia{sv}av)", 0, &root, &children);
    }
    const MenuItem* item = menu ? menu->find_dbus(parent) : nullptr;
    if (!item) {
      g_variant_builder_clear(&children);
      return nullptr;
    }
    return g_variant_new("(i@a{sv}av)", parent, item_properties(*item), &children);
  }

  static GVariant* on_menu_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer) {
    const std::string_view p = property;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);
  }

  void menu_event(std::int32_t id, std::string_view event) {
    if (event != "clicked" || !menu) return;
    MenuItem* item = menu->find_dbus(id);
    if (!item || !item->enabled || item->kind == "separator") return;
    if (item->kind == "check") {
      item->checked = !item->checked;
      menu->item_changed(*item);
    }
    // Keep the menu alive across the send: the page may act on it at once.
    auto keep = menu;
    keep->handler.send(Json{{"id", item->id}});
  }

  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    std::shared_ptr<Tray> keep;
    Tray* self = from(data, keep);
    const std::string_view m = method;
    if (!self) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", "gone");
      return;
    }
    if (m == "GetLayout") {
      gint parent = 0, depth = 0;
      g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
      GVariant* layout = self->layout_of(parent);
      if (!layout) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such item");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, layout));
    } else if (m == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(ai^a&s)", &ids, nullptr);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      std::vector<std::int32_t> wanted;
      gint32 id;
      while (g_variant_iter_next(ids, "i", &id)) wanted.push_back(id);
      g_variant_iter_free(ids);
      if (self->menu) {
        for (const auto& i : self->menu->items) {
          if (wanted.empty() || std::find(wanted.begin(), wanted.end(), i.dbus_id) != wanted.end()) {
            g_variant_builder_add(&out, "(i@a{sv})", i.dbus_id, item_properties(i));
          }
        }
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      const MenuItem* item = self->menu ? self->menu->find_dbus(id) : nullptr;
      GVariant* value = nullptr;
      if (item) {
        GVariant* props = item_properties(*item);
        value = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(g_variant_ref_sink(props));
      }
      if (!value) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      const std::string e = event;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self->menu_event(id, e);
    } else if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      std::vector<std::pair<std::int32_t, std::string>> list;
      gint32 id;
      const gchar* event;
      GVariant* ignored;
      guint32 ts;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &ignored, &ts)) {
        list.emplace_back(id, event);
        g_variant_unref(ignored);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      for (const auto& [i, e] : list) self->menu_event(i, e);
    } else if (m == "AboutToShow") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      GVariant* none2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, none2));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  GDBusConnection* bus_;
  int serial_;
  std::string bus_name_;
  std::string item_path_;
  std::string menu_path_;
  guint item_reg_ = 0;
  guint menu_reg_ = 0;
  guint watch_ = 0;
  bool named_ = false;
  bool first_appearance_ = true;
  std::uint32_t revision_ = 1;
};

// ---- the page's commands ----

Expected<std::shared_ptr<Image>> image_from_json(const Json& j) {
  if (!j.is_object() || !j.contains("rgba") || !j["rgba"].is_array() || !j.contains("width") || !j.contains("height") ||
      !j["width"].is_number_integer() || !j["height"].is_number_integer()) {
    return Error{"an image needs rgba, width and height"};
  }
  auto img = std::make_shared<Image>();
  img->width = j["width"].get<int>();
  img->height = j["height"].get<int>();
  if (img->width <= 0 || img->height <= 0 || img->width > 4096 || img->height > 4096) return Error{"the image size is out of range"};
  const auto& px = j["rgba"];
  if (px.size() != static_cast<std::size_t>(img->width) * img->height * 4) {
    return Error{"the image has " + std::to_string(px.size()) + " bytes of pixels, not width x height x 4"};
  }
  img->rgba.reserve(px.size());
  for (const auto& b : px) {
    if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return Error{"the image's pixels must be bytes"};
    img->rgba.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
  }
  return img;
}

Expected<std::shared_ptr<Image>> image_from_encoded(const Bytes& data) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &err) && gdk_pixbuf_loader_close(loader, &err);
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pb) {
    std::string text = std::string("the image cannot be read: ") + (err ? err->message : "unknown format");
    if (err) g_error_free(err);
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return Error{text};
  }
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  auto img = std::make_shared<Image>();
  img->width = gdk_pixbuf_get_width(rgba);
  img->height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* px = gdk_pixbuf_read_pixels(rgba);
  for (int y = 0; y < img->height; ++y) img->rgba.insert(img->rgba.end(), px + y * stride, px + y * stride + img->width * 4);
  g_object_unref(rgba);
  g_object_unref(loader);
  return img;
}

Expected<std::vector<MenuItem>> items_from_json(const Json& list, Menu& menu) {
  if (!list.is_array()) return Error{"menu items must be a list"};
  std::vector<MenuItem> out;
  for (const auto& j : list) {
    if (!j.is_object()) return Error{"a menu item must be an object"};
    MenuItem item;
    if (j.contains("kind") && j["kind"].is_string()) item.kind = j["kind"].get<std::string>();
    if (item.kind != "normal" && item.kind != "check" && item.kind != "separator") {
      return Error{"unknown menu item kind \"" + item.kind + "\""};
    }
    if (j.contains("id") && j["id"].is_string()) item.id = j["id"].get<std::string>();
    if (item.id.empty() && item.kind != "separator") return Error{"a menu item needs an id"};
    if (j.contains("text") && j["text"].is_string()) item.text = j["text"].get<std::string>();
    if (j.contains("enabled") && j["enabled"].is_boolean()) item.enabled = j["enabled"].get<bool>();
    if (j.contains("checked") && j["checked"].is_boolean()) item.checked = j["checked"].get<bool>();
    item.dbus_id = menu.next_dbus_id();
    out.push_back(std::move(item));
  }
  return out;
}

// A plugin answering one area of commands from a shared resource table.
class ResourcePlugin : public Plugin {
 public:
  ResourcePlugin(std::string name, std::shared_ptr<Resources> res) : name_(std::move(name)), res_(std::move(res)) {}
  std::string_view name() const override { return name_; }

 protected:
  const Json& args(const Invoke& call) {
    static const Json empty = Json::object();
    const Json* j = call.json();
    return j && j->is_object() ? *j : empty;
  }
  std::string name_;
  std::shared_ptr<Resources> res_;
};

class ImagePlugin final : public ResourcePlugin {
 public:
  using ResourcePlugin::ResourcePlugin;
  bool handle(const std::string& cmd, Invoke& call, ShellHost&) override {
    const Json& a = args(call);
    if (cmd == "new" || cmd == "from_bytes") {
      auto img = cmd == "new" ? image_from_json(a)
                              : (call.bytes() ? image_from_encoded(*call.bytes()) : Expected<std::shared_ptr<Image>>(
                                                                                        Error{"send the image's bytes as the body"}));
      if (!img) {
        call.responder.reject(img.error());
      } else {
        call.responder.resolve(res_->add(*img));
      }
    } else if (cmd == "rgba" || cmd == "size") {
      auto img = res_->get<Image>(a.value("rid", Json()));
      if (!img) {
        call.responder.reject("no such image");
      } else if (cmd == "rgba") {
        call.responder.resolve_bytes(img->rgba);
      } else {
        call.responder.resolve(Json{{"width", img->width}, {"height", img->height}});
      }
    } else if (cmd == "from_path") {
      // Reading any file the page names is not something the page needs: images come as bytes.
      call.responder.reject("images are created from bytes or pixels in this program, not from a path");
    } else {
      return false;
    }
    return true;
  }
};

class MenuPlugin final : public ResourcePlugin {
 public:
  using ResourcePlugin::ResourcePlugin;
  bool handle(const std::string& cmd, Invoke& call, ShellHost&) override {
    const Json& a = args(call);
    if (cmd == "new") {
      auto menu = std::make_shared<Menu>();
      if (a.contains("handler")) {
        auto ch = call.channel_arg("handler");
        if (!ch) return reject(call, ch.error());
        menu->handler = *ch;
      }
      auto items = items_from_json(a.value("items", Json::array()), *menu);
      if (!items) return reject(call, items.error());
      menu->items = std::move(*items);
      call.responder.resolve(res_->add(menu));
      return true;
    }
    static const std::set<std::string, std::less<>> known{"append", "prepend", "insert", "remove", "remove_at", "items",
                                                          "get", "text", "set_text", "is_enabled", "set_enabled",
                                                          "is_checked", "set_checked"};
    if (!known.count(cmd)) {
      if (cmd == "popup" || cmd == "create_default" || starts_with(cmd, "set_as_") || cmd == "set_accelerator" ||
          cmd == "set_icon") {
        return reject(call, "menu " + cmd + " is not available in this program's tray menus");
      }
      return false;
    }
    auto menu = res_->get<Menu>(a.value("rid", Json()));
    if (!menu) return reject(call, "no such menu");
    if (cmd == "append" || cmd == "prepend" || cmd == "insert") {
      auto items = items_from_json(a.value("items", Json::array()), *menu);
      if (!items) return reject(call, items.error());
      std::size_t at = cmd == "append" ? menu->items.size() : 0;
      if (cmd == "insert") {
        if (!a.contains("position") || !a["position"].is_number_unsigned()) return reject(call, "insert needs a position");
        at = std::min<std::size_t>(a["position"].get<std::size_t>(), menu->items.size());
      }
      menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
      menu->changed();
      call.responder.resolve(nullptr);
    } else if (cmd == "remove" || cmd == "remove_at") {
      std::optional<std::size_t> at;
      if (cmd == "remove") {
        if (MenuItem* i = menu->find(a.value("id", ""))) at = static_cast<std::size_t>(i - menu->items.data());
      } else if (a.contains("position") && a["position"].is_number_unsigned() && a["position"].get<std::size_t>() < menu->items.size()) {
        at = a["position"].get<std::size_t>();
      }
      if (!at) {
        call.responder.resolve(nullptr);  // nothing there to remove
        return true;
      }
      Json removed = item_json(menu->items[*at]);
      menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(*at));
      menu->changed();
      call.responder.resolve(removed);
    } else if (cmd == "items") {
      Json out = Json::array();
      for (const auto& i : menu->items) out.push_back(item_json(i));
      call.responder.resolve(out);
    } else {
      MenuItem* item = menu->find(a.value("id", ""));
      if (!item) {
        if (cmd == "get") {
          call.responder.resolve(nullptr);
          return true;
        }
        return reject(call, "no menu item \"" + a.value("id", "") + "\"");
      }
      if (cmd == "get") {
        call.responder.resolve(item_json(*item));
      } else if (cmd == "text") {
        call.responder.resolve(item->text);
      } else if (cmd == "is_enabled") {
        call.responder.resolve(item->enabled);
      } else if (cmd == "is_checked") {
        call.responder.resolve(item->checked);
      } else {
        const Json v = a.value("value", Json());
        if (cmd == "set_text" && v.is_string()) {
          item->text = v.get<std::string>();
        } else if (cmd == "set_enabled" && v.is_boolean()) {
          item->enabled = v.get<bool>();
        } else if (cmd == "set_checked" && v.is_boolean()) {
          item->checked = v.get<bool>();
        } else {
          return reject(call, call.arg_error("value", "wrong type"));
        }
        menu->item_changed(*item);
        call.responder.resolve(nullptr);
      }
    }
    return true;
  }

 private:
  static bool reject(Invoke& call, const std::string& text) {
    call.responder.reject(text);
    return true;
  }
};

class TrayPlugin final : public ResourcePlugin {
 public:
  using ResourcePlugin::ResourcePlugin;
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    const Json& a = args(call);
    if (cmd == "new") {
      create(call, host, a);
      return true;
    }
    if (cmd == "get_by_id" || cmd == "remove_by_id") {
      const std::string id = a.value("id", "");
      auto it = by_id_.find(id);
      if (it == by_id_.end() || !res_->table.count(it->second)) {
        call.responder.resolve(cmd == "get_by_id" ? Json() : Json(false));
        return true;
      }
      if (cmd == "get_by_id") {
        call.responder.resolve(it->second);
      } else {
        res_->table.erase(it->second);
        by_id_.erase(it);
        call.responder.resolve(true);
      }
      return true;
    }
    static const std::set<std::string, std::less<>> setters{
        "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible", "set_show_menu_on_left_click",
        "set_icon_as_template", "set_icon_with_as_template", "set_temp_dir_path"};
    if (!setters.count(cmd)) return false;
    auto tray = res_->get<Tray>(a.value("rid", Json()));
    if (!tray) {
      call.responder.reject("no such tray icon");
      return true;
    }
    const Json v = a.value("value", Json());
    if (cmd == "set_icon" || cmd == "set_icon_with_as_template") {
      auto icon = resolve_icon(v);
      if (!icon) {
        call.responder.reject(icon.error());
        return true;
      }
      tray->icon = *icon;
      tray->icon_changed();
    } else if (cmd == "set_menu") {
      std::shared_ptr<Menu> menu;
      if (!v.is_null() && !(menu = res_->get<Menu>(v))) {
        call.responder.reject("no such menu");
        return true;
      }
      tray->set_menu(menu);
    } else if (cmd == "set_tooltip") {
      tray->tooltip = v.is_string() ? v.get<std::string>() : "";
      tray->tooltip_changed();
    } else if (cmd == "set_title") {
      tray->title = v.is_string() ? v.get<std::string>() : host.config().identity.product_name;
      tray->title_changed();
    } else if (cmd == "set_visible") {
      tray->visible = !v.is_boolean() || v.get<bool>();
      tray->status_changed();
    } else if (cmd == "set_show_menu_on_left_click") {
      tray->menu_on_left_click = v.is_boolean() && v.get<bool>();
    }
    // Template icons and a temporary folder for icon files have no meaning here.
    call.responder.resolve(nullptr);
    return true;
  }

 private:
  Expected<std::shared_ptr<Image>> resolve_icon(const Json& v) {
    if (v.is_null()) return std::shared_ptr<Image>();
    if (v.is_number_unsigned()) {
      auto img = res_->get<Image>(v);
      if (!img) return Error{"no such image"};
      return img;
    }
    return image_from_json(v);
  }

  void create(Invoke& call, ShellHost& host, const Json& a) {
    auto bus = session_bus();
    if (!bus) return call.responder.reject("could not create the tray icon: " + bus.error());
    auto tray = std::make_shared<Tray>(*bus, ++serial_);
    tray->id = a.contains("id") && a["id"].is_string() ? a["id"].get<std::string>() : host.config().identity.identifier;
    if (by_id_.count(tray->id) && res_->table.count(by_id_[tray->id])) {
      return call.responder.reject("a tray icon with the id \"" + tray->id + "\" exists already");
    }
    tray->title = a.contains("title") && a["title"].is_string() ? a["title"].get<std::string>() : host.config().identity.product_name;
    tray->tooltip = a.contains("tooltip") && a["tooltip"].is_string() ? a["tooltip"].get<std::string>() : "";
    tray->menu_on_left_click = a.contains("showMenuOnLeftClick") && a["showMenuOnLeftClick"].is_boolean() &&
                               a["showMenuOnLeftClick"].get<bool>();
    auto icon = resolve_icon(a.value("icon", Json()));
    if (!icon) return call.responder.reject(icon.error());
    tray->icon = *icon;
    if (a.contains("menu") && !a["menu"].is_null()) {
      auto menu = res_->get<Menu>(a["menu"]);
      if (!menu) return call.responder.reject("no such menu");
      tray->set_menu(menu);
    }
    if (a.contains("handler")) {
      auto ch = call.channel_arg("handler");
      if (!ch) return call.responder.reject(ch.error());
      tray->handler = *ch;
    }
    std::weak_ptr<Resources> res = res_;
    tray->start([this, res, tray, r = call.responder](std::string error) {
      auto table = res.lock();
      if (!error.empty() || !table) return r.reject(error.empty() ? "the shell is ending" : error);
      const std::uint32_t rid = table->add(tray);
      by_id_[tray->id] = rid;
      r.resolve(Json{{"rid", rid}, {"id", tray->id}});
    });
  }

  int serial_ = 0;
  std::map<std::string, std::uint32_t> by_id_;
};

class ResourcesPlugin final : public ResourcePlugin {
 public:
  using ResourcePlugin::ResourcePlugin;
  bool handle(const std::string& cmd, Invoke& call, ShellHost&) override {
    if (cmd != "close") return false;
    const Json& a = args(call);
    if (a.contains("rid") && a["rid"].is_number_unsigned()) res_->table.erase(a["rid"].get<std::uint32_t>());
    call.responder.resolve(nullptr);
    return true;
  }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> tray_services() {
  auto res = std::make_shared<Resources>();
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<ImagePlugin>("image", res));
  out.push_back(std::make_unique<MenuPlugin>("menu", res));
  out.push_back(std::make_unique<TrayPlugin>("tray", res));
  out.push_back(std::make_unique<ResourcesPlugin>("resources", res));
  return out;
}

}  // namespace shell::plugins
