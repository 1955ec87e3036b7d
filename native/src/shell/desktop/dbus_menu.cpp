/*
 * Serves a flat tray menu to the desktop over D-Bus and brings clicks back to the page. A change
 * in the shared TrayMenu reaches its observers, and a DBusMenu turns it into a signal. The
 * desktop's calls arrive in a static callback, which takes a strong reference to the object and
 * passes them on to be answered from the menu's current items. A click runs the other way, through
 * the menu to its click handler. An object has to be exported before its signals go out, and until
 * a menu is set the layout is a bare root.
 */
#include "shell/desktop/dbus_menu.h"

#include <algorithm>

#include "shell/desktop/dbus_text.h"

namespace shell::desktop {
namespace {

// GIO checks a call's arguments against these signatures before on_call runs, so the format
// strings in on_method rely on them. Change a signature here and its g_variant_get and reply
// strings must change too.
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

// Doubles each underscore, so "save_as" goes out as "save__as" and shows as typed. Working byte by
// byte is fine in UTF-8, where the byte for "_" is never part of a longer character.
std::string dbus_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out.push_back('_');  // a single "_" marks a mnemonic
    out.push_back(c);
  }
  return out;
}

// Returns a floating variant: the caller must place it in a container, which takes it over, or
// sink and release it. A separator carries only "type" and "visible"; the toggle keys appear only
// on check items.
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

}  // namespace

// ---- the menu model ----

TrayMenuItem* TrayMenu::find(std::string_view id) {
  // The result points into the vector, so it is good only until items are added, removed or
  // replaced.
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
  // Loops over a copy, because a callback may observe or unobserve and so change the set under the
  // iterator. The copy holds plain pointers: an observer has to stay alive until the loop ends.
  for (auto* o : std::set<Observer*>(observers_)) o->menu_changed();
}

void TrayMenu::item_changed(const TrayMenuItem& item) {
  for (auto* o : std::set<Observer*>(observers_)) o->item_changed(item);
}

void TrayMenu::clicked(std::int32_t dbus_id) {
  TrayMenuItem* item = find_dbus(dbus_id);
  // The desktop may send an id it read from an older layout, so unknown, disabled and separator
  // items are dropped quietly.
  if (!item || !item->enabled || item->kind == "separator") return;
  if (item->kind == "check") {
    item->checked = !item->checked;
    // The new state is stored and signalled before on_click, so the page's handler already sees
    // it. Observers must leave the item list alone here, since the item is read again below.
    item_changed(*item);
  }
  // A copy: the page may change the menu at once.
  const std::string id = item->id;
  if (on_click) on_click(id);
}

// ---- the menu on the bus ----

DBusMenu::DBusMenu(GDBusConnection* bus, std::string path)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), path_(std::move(path)) {}

DBusMenu::~DBusMenu() {
  // The menu keeps a plain pointer to this object and may outlive it, so that pointer must go
  // first. Unregistering needs the connection, hence its release comes last.
  if (menu_) menu_->unobserve(this);
  if (reg_) g_dbus_connection_unregister_object(bus_, reg_);
  g_object_unref(bus_);
}

// Needs the object to be owned by a shared_ptr already, or shared_from_this throws. The parsed
// interface is static, so the XML is read once for all menu objects.
bool DBusMenu::export_object(GError** error) {
  static GDBusInterfaceInfo* info = interface_info(kMenuXml);
  static const GDBusInterfaceVTable vtable{&DBusMenu::on_call, &DBusMenu::on_get, nullptr, {}};
  // The registration holds a weak reference: a call arriving after the menu is gone is dropped.
  auto* weak = new std::weak_ptr<DBusMenu>(shared_from_this());
  reg_ = g_dbus_connection_register_object(bus_, path_.c_str(), info, &vtable, weak, &DBusMenu::free_weak, error);
  return reg_ != 0;
}

void DBusMenu::set_menu(std::shared_ptr<TrayMenu> m) {
  // Leaves the old menu before the pointer is replaced, or that menu would go on reporting its
  // changes here. A null menu is allowed and empties the layout.
  if (menu_) menu_->unobserve(this);
  menu_ = std::move(m);
  if (menu_) menu_->observe(this);
  menu_changed();
}

void DBusMenu::menu_changed() {
  // Raised before the signal, so the number announced is the one GetLayout then returns: the first
  // change announces 2. It also rises while the object is unregistered and the signal is dropped.
  ++revision_;
  signal("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

// Sends the item's full property set and no removed names. The revision stays as it is, because
// the layout itself has not changed.
void DBusMenu::item_changed(const TrayMenuItem& item) {
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add(&updated, "(i@a{sv})", item.dbus_id, item_properties(item));
  signal("ItemsPropertiesUpdated",
         g_variant_new("(a(ia{sv})@a(ias))", &updated, g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
}

void DBusMenu::signal(const char* name, GVariant* params) {
  if (!reg_) {
    // Emitting would have consumed the floating params; with no registration they have to be sunk
    // and released here, or they would leak.
    g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), "com.canonical.dbusmenu", name, params, nullptr);
}

void DBusMenu::free_weak(gpointer p) { delete static_cast<std::weak_ptr<DBusMenu>*>(p); }

// Builds the floating layout for GetLayout. Parent 0 is the root and lists the items; an item's
// own id gives that item with no children, as the menu is flat. An unknown id gives null, which
// the caller turns into an error.
GVariant* DBusMenu::layout_of(std::int32_t parent) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (parent == 0) {
    if (menu_) {
      for (const auto& i : menu_->items) {
        GVariant* empty = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
        // The children array has type "av", so each item is wrapped in a variant of its own.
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
    // No g_variant_new consumes the builder on this path, so its memory is released by hand.
    g_variant_builder_clear(&children);
    return nullptr;
  }
  return g_variant_new("(i@a{sv}av)", parent, item_properties(*item), &children);
}

GVariant* DBusMenu::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                           gpointer) {
  const std::string_view p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  // IconThemePath is what remains of the declared properties, and it reads as an empty list.
  return g_variant_new_strv(nullptr, 0);
}

void DBusMenu::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                       GDBusMethodInvocation* invocation, gpointer data) {
  // The strong reference lasts for the whole call, so a click handler that drops the last outside
  // reference cannot destroy the object while on_method is running.
  const std::shared_ptr<DBusMenu> self = static_cast<std::weak_ptr<DBusMenu>*>(data)->lock();
  if (!self) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", "gone");
    return;
  }
  self->on_method(method, params, invocation);
}

// Each branch must answer the invocation exactly once, since answering gives up ownership of it.
void DBusMenu::on_method(const std::string& m, GVariant* params, GDBusMethodInvocation* invocation) {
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
        // An empty id list asks for the whole menu. Otherwise ids without an item are left out:
        // for 2 and 99 in a menu of three items numbered from 1, only item 2 comes back. The
        // answer follows menu order, not the order asked.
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
    // Covers both a missing item and a property the item lacks, such as "toggle-state" on a normal
    // one.
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
  } else if (m == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Compared before the reply, because the event name points into the params, which the reply
    // may free. Replying before the click spares the desktop waiting for the page's handler.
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
    // The strings are borrowed from the message, but the "v" value comes with a reference of its
    // own, released in each round. Clicks are only collected here and run after the reply.
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &ignored, &ts)) {
      if (std::string_view(event) == "clicked") clicks.push_back(id);
      g_variant_unref(ignored);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    for (std::int32_t i : clicks) {
      // Reads menu_ afresh for each click, as an earlier one may have replaced or removed the
      // menu; the local copy keeps the current one alive during its click.
      if (auto menu = menu_) menu->clicked(i);
    }
  } else if (m == "AboutToShow") {
    // Nothing needs refreshing before display, since changes are signalled as they happen.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    GVariant* none2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, none2));
  } else {
    // GIO itself turns away methods the XML does not declare, so this answers for one declared
    // there without a branch here.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", m.c_str());
  }
}

}  // namespace shell::desktop
