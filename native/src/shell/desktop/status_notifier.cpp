#include "shell/desktop/status_notifier.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace shell::desktop {
namespace {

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

std::string dbus_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out.push_back('_');  // a single "_" marks a mnemonic
    out.push_back(c);
  }
  return out;
}

GVariant* item_properties(const TrayMenuItem& i) {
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

}  // namespace

// ---- the menu model ----

TrayMenuItem* TrayMenu::find(std::string_view id) {
  for (auto& i : items) {
    if (i.id == id) return &i;
  }
  return nullptr;
}

TrayMenuItem* TrayMenu::find_dbus(std::int32_t id) {
  for (auto& i : items) {
    if (i.dbus_id == id) return &i;
  }
  return nullptr;
}

void TrayMenu::changed() {
  for (auto* o : std::set<Observer*>(observers_)) o->menu_changed();
}

void TrayMenu::item_changed(const TrayMenuItem& item) {
  for (auto* o : std::set<Observer*>(observers_)) o->item_changed(item);
}

void TrayMenu::clicked(std::int32_t dbus_id) {
  TrayMenuItem* item = find_dbus(dbus_id);
  if (!item || !item->enabled || item->kind == "separator") return;
  if (item->kind == "check") {
    item->checked = !item->checked;
    item_changed(*item);
  }
  // A copy: the page may change the menu at once.
  const std::string id = item->id;
  if (on_click) on_click(id);
}

// ---- the item ----

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, int serial)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), serial_(serial) {
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
  item_path_ = serial == 1 ? "/StatusNotifierItem" : "/StatusNotifierItem" + std::to_string(serial);
  menu_path_ = "/MenuBar" + std::to_string(serial);
}

StatusNotifierItem::~StatusNotifierItem() {
  if (menu_) menu_->unobserve(this);
  if (watch_) g_bus_unwatch_name(watch_);
  if (item_reg_) g_dbus_connection_unregister_object(bus_, item_reg_);
  if (menu_reg_) g_dbus_connection_unregister_object(bus_, menu_reg_);
  if (named_) {
    g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }
  g_object_unref(bus_);
}

void StatusNotifierItem::start(std::function<void(std::string)> done) {
  static GDBusInterfaceInfo* item_info = interface_info(kItemXml);
  static GDBusInterfaceInfo* menu_info = interface_info(kMenuXml);
  static const GDBusInterfaceVTable item_vtable{&StatusNotifierItem::on_item_call, &StatusNotifierItem::on_item_get,
                                                nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable{&StatusNotifierItem::on_menu_call, &StatusNotifierItem::on_menu_get,
                                                nullptr, {}};
  GError* err = nullptr;
  // The registrations hold a weak reference: a call arriving after the item is gone is dropped.
  auto* weak_item = new std::weak_ptr<StatusNotifierItem>(shared_from_this());
  item_reg_ = g_dbus_connection_register_object(bus_, item_path_.c_str(), item_info, &item_vtable, weak_item,
                                                &StatusNotifierItem::free_weak, &err);
  if (item_reg_) {
    auto* weak_menu = new std::weak_ptr<StatusNotifierItem>(shared_from_this());
    menu_reg_ = g_dbus_connection_register_object(bus_, menu_path_.c_str(), menu_info, &menu_vtable, weak_menu,
                                                  &StatusNotifierItem::free_weak, &err);
  }
  if (!item_reg_ || !menu_reg_) {
    std::string text = "could not create the tray icon: " + dbus_error_text(err);
    g_error_free(err);
    done(text);
    return;
  }
  std::weak_ptr<StatusNotifierItem> weak = shared_from_this();
  call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
           g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */), [weak, done](GVariant*, std::string error) {
             auto self = weak.lock();
             if (!self) return;
             if (!error.empty()) return done("could not create the tray icon: " + error);
             self->named_ = true;
             self->register_with_watcher([weak, done](std::string error) {
               auto self = weak.lock();
               if (!self) return;
               if (!error.empty()) {
                 return done(
                     "could not create the tray icon: no StatusNotifierWatcher answers on the session bus, so this "
                     "desktop shows no tray icons (" +
                     error + ")");
               }
               self->watch_watcher();
               done("");
             });
           });
}

void StatusNotifierItem::set_menu(std::shared_ptr<TrayMenu> m) {
  if (menu_) menu_->unobserve(this);
  menu_ = std::move(m);
  if (menu_) menu_->observe(this);
  menu_changed();
  signal_item("NewMenu", nullptr);
}

void StatusNotifierItem::icon_changed() { signal_item("NewIcon", nullptr); }
void StatusNotifierItem::title_changed() { signal_item("NewTitle", nullptr); }
void StatusNotifierItem::tooltip_changed() { signal_item("NewToolTip", nullptr); }
void StatusNotifierItem::status_changed() {
  signal_item("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void StatusNotifierItem::menu_changed() {
  ++revision_;
  signal_menu("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

void StatusNotifierItem::item_changed(const TrayMenuItem& item) {
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add(&updated, "(i@a{sv})", item.dbus_id, item_properties(item));
  signal_menu("ItemsPropertiesUpdated",
              g_variant_new("(a(ia{sv})@a(ias))", &updated, g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
}

void StatusNotifierItem::call_bus(const char* name, const char* path, const char* iface, const char* method,
                                  GVariant* params, Reply reply) {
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

void StatusNotifierItem::register_with_watcher(std::function<void(std::string)> done) {
  // Hosts find the item by its well-known name at the usual path; a second icon registers by path.
  const std::string what = serial_ == 1 ? bus_name_ : item_path_;
  GDBusMessage* msg = g_dbus_message_new_method_call(kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem");
  g_dbus_message_set_body(msg, g_variant_new("(s)", what.c_str()));
  g_dbus_message_set_flags(msg, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
  // The answer's sender is the watcher this registration reached: a later appearance of that
  // same watcher needs nothing, a new one (the panel restarted) a registration of its own.
  struct Pending {
    std::weak_ptr<StatusNotifierItem> item;
    std::function<void(std::string)> done;
  };
  g_dbus_connection_send_message_with_reply(
      bus_, msg, G_DBUS_SEND_MESSAGE_FLAGS_NONE, 5000, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* err = nullptr;
        GDBusMessage* reply = g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), res, &err);
        std::string error;
        if (!reply || g_dbus_message_to_gerror(reply, &err)) {
          error = dbus_error_text(err);
          g_error_free(err);
        } else if (auto self = p->item.lock()) {
          const char* sender = g_dbus_message_get_sender(reply);
          self->registered_with_ = sender ? sender : "";
        }
        if (reply) g_object_unref(reply);
        p->done(error);
      },
      new Pending{weak_from_this(), std::move(done)});
  g_object_unref(msg);
}

// A watcher that starts later (a panel restarted) learns about the icon again.
void StatusNotifierItem::watch_watcher() {
  auto* weak = new std::weak_ptr<StatusNotifierItem>(shared_from_this());
  watch_ = g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        auto self = static_cast<std::weak_ptr<StatusNotifierItem>*>(data)->lock();
        if (!self || self->registered_with_ == owner) return;  // the watcher that knows the item
        self->register_with_watcher([](std::string error) {
          if (!error.empty()) std::fprintf(stderr, "[tray] could not register again: %s\n", error.c_str());
        });
      },
      nullptr, weak, &StatusNotifierItem::free_weak);
}

void StatusNotifierItem::free_weak(gpointer p) { delete static_cast<std::weak_ptr<StatusNotifierItem>*>(p); }

void StatusNotifierItem::signal_item(const char* name, GVariant* params) {
  if (!item_reg_) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, item_path_.c_str(), "org.kde.StatusNotifierItem", name, params, nullptr);
}

void StatusNotifierItem::signal_menu(const char* name, GVariant* params) {
  if (!menu_reg_) {
    g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, menu_path_.c_str(), "com.canonical.dbusmenu", name, params, nullptr);
}

GVariant* StatusNotifierItem::pixmaps() const {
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

GVariant* StatusNotifierItem::item_property(const char* name) const {
  const std::string_view p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(id.c_str());
  if (p == "Title") return g_variant_new_string(title.c_str());
  if (p == "Status") return g_variant_new_string(visible ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconPixmap") return pixmaps();
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(menu_on_left_click);
  if (p == "Menu") return g_variant_new_object_path(menu_ ? menu_path_.c_str() : "/");
  return g_variant_new_string("");  // the icon names: the icon travels as pixels
}

StatusNotifierItem* StatusNotifierItem::from(gpointer data, std::shared_ptr<StatusNotifierItem>& keep) {
  keep = static_cast<std::weak_ptr<StatusNotifierItem>*>(data)->lock();
  return keep.get();
}

GVariant* StatusNotifierItem::on_item_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* property, GError** error, gpointer data) {
  std::shared_ptr<StatusNotifierItem> keep;
  StatusNotifierItem* self = from(data, keep);
  if (!self) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the tray icon is gone");
    return nullptr;
  }
  return self->item_property(property);
}

void StatusNotifierItem::on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  std::shared_ptr<StatusNotifierItem> keep;
  StatusNotifierItem* self = from(data, keep);
  const std::string_view m = method;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (self && self->on_click && (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu")) {
    gint x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    self->on_click(m == "Activate" ? "Left" : (m == "SecondaryActivate" ? "Middle" : "Right"), x, y);
  }
}

GVariant* StatusNotifierItem::layout_of(std::int32_t parent) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (parent == 0) {
    if (menu_) {
      for (const auto& i : menu_->items) {
        GVariant* empty = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
        g_variant_builder_add(&children, "v", g_variant_new("(i@a{sv}@av)", i.dbus_id, item_properties(i), empty));
      }
    }
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_new("(ia{sv}av)", 0, &root, &children);
  }
  const TrayMenuItem* item = menu_ ? menu_->find_dbus(parent) : nullptr;
  if (!item) {
    g_variant_builder_clear(&children);
    return nullptr;
  }
  return g_variant_new("(i@a{sv}av)", parent, item_properties(*item), &children);
}

GVariant* StatusNotifierItem::on_menu_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* property, GError**, gpointer) {
  const std::string_view p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);
}

void StatusNotifierItem::on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  std::shared_ptr<StatusNotifierItem> keep;
  StatusNotifierItem* self = from(data, keep);
  if (!self) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", "gone");
    return;
  }
  self->on_menu_method(method, params, invocation);
}

void StatusNotifierItem::on_menu_method(const std::string& m, GVariant* params, GDBusMethodInvocation* invocation) {
  if (m == "GetLayout") {
    gint parent = 0, depth = 0;
    g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
    GVariant* layout = layout_of(parent);
    if (!layout) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such item");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout));
  } else if (m == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai^a&s)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    std::vector<std::int32_t> wanted;
    gint32 id;
    while (g_variant_iter_next(ids, "i", &id)) wanted.push_back(id);
    g_variant_iter_free(ids);
    if (menu_) {
      for (const auto& i : menu_->items) {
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
    const TrayMenuItem* item = menu_ ? menu_->find_dbus(id) : nullptr;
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
    const bool clicked = std::string_view(event) == "clicked";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Keep the menu alive across the click: the page may replace it at once.
    if (auto menu = menu_; clicked && menu) menu->clicked(id);
  } else if (m == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    std::vector<std::int32_t> clicks;
    gint32 id;
    const gchar* event;
    GVariant* ignored;
    guint32 ts;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &ignored, &ts)) {
      if (std::string_view(event) == "clicked") clicks.push_back(id);
      g_variant_unref(ignored);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    for (std::int32_t i : clicks) {
      if (auto menu = menu_) menu->clicked(i);
    }
  } else if (m == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    GVariant* none2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, none2));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", m.c_str());
  }
}

}  // namespace shell::desktop
