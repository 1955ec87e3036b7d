/*
 * Puts a tray icon on the desktop by exporting an org.kde.StatusNotifierItem object over D-Bus and
 * registering it with the watcher. start runs a chain of asynchronous steps: export the item and
 * its menu, request a bus name, register, then watch for a new watcher. After that the host reads
 * properties, answered from the item's current fields, and the change methods emit signals that
 * tell it what is new. GLib callbacks reach the item through weak pointers, so it must be owned by
 * a shared_ptr before start is called.
 */
#include "shell/desktop/status_notifier.h"

#include <unistd.h>

#include <cstdio>

namespace shell::desktop {
namespace {

// GDBus checks incoming calls against this description and turns away unknown members and wrong
// argument types itself. The handlers rely on that: on_item_call unpacks two integers without
// looking at the type, and a property added here needs a matching answer in item_property.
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

// The element type is given because an empty array has no child to take it from.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The serial keeps several icons of one process apart. With process id 1234, serial 2 gives the
// name org.kde.StatusNotifierItem-1234-2 and the paths /StatusNotifierItem2 and /MenuBar2; serial
// 1 has the plain path /StatusNotifierItem, but still /MenuBar1.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, int serial)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      serial_(serial),
      dbus_menu_(std::make_shared<DBusMenu>(bus, "/MenuBar" + std::to_string(serial))) {
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
  item_path_ = serial == 1 ? "/StatusNotifierItem" : "/StatusNotifierItem" + std::to_string(serial);
}

StatusNotifierItem::~StatusNotifierItem() {
  // An id of 0 means that step was never reached, so an item whose start failed halfway is taken
  // down correctly too.
  if (watch_) g_bus_unwatch_name(watch_);
  if (item_reg_) g_dbus_connection_unregister_object(bus_, item_reg_);
  dbus_menu_.reset();  // its object leaves the bus with it
  if (named_) {
    // Sent without waiting for an answer, since nothing is left to receive it. The connection is
    // released last because the steps above need it.
    g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }
  g_object_unref(bus_);
}

void StatusNotifierItem::start(std::function<void(std::string)> done) {
  // Parsed once and shared by all items. The vtable has no setter, as the properties are
  // read-only.
  static GDBusInterfaceInfo* item_info = interface_info(kItemXml);
  static const GDBusInterfaceVTable item_vtable{&StatusNotifierItem::on_item_call, &StatusNotifierItem::on_item_get,
                                                nullptr, {}};
  GError* err = nullptr;
  // The registrations hold a weak reference: a call arriving after the item is gone is dropped.
  auto* weak_item = new std::weak_ptr<StatusNotifierItem>(shared_from_this());
  item_reg_ = g_dbus_connection_register_object(bus_, item_path_.c_str(), item_info, &item_vtable, weak_item,
                                                &StatusNotifierItem::free_weak, &err);
  // When just the menu export fails, the item object stays registered until the destructor removes
  // it.
  if (!item_reg_ || !dbus_menu_->export_object(&err)) {
    std::string text = "could not create the tray icon: " + dbus_error_text(err);
    g_error_free(err);
    done(text);
    return;
  }
  std::weak_ptr<StatusNotifierItem> weak = shared_from_this();
  call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
           g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */), [weak, done](GVariant*, std::string error) {
             auto self = weak.lock();
             // A pending call does not keep the item alive. If it is gone when the answer comes,
             // the chain ends here and `done` is not called.
             if (!self) return;
             if (!error.empty()) return done("could not create the tray icon: " + error);
             self->named_ = true;
             // Waits for the name because the first icon is registered under it, and the host must
             // be able to reach it there.
             self->register_with_watcher([weak, done](std::string error) {
               auto self = weak.lock();
               if (!self) return;
               if (!error.empty()) {
                 return done(
                     "could not create the tray icon: no StatusNotifierWatcher answers on the session bus, so this "
                     "desktop shows no tray icons (" +
                     error + ")");
               }
               // Comes after the registration on purpose: GLib also reports a watcher that is
               // already running, and by now registered_with_ holds its name, so that first report
               // does not register the item twice.
               self->watch_watcher();
               done("");
             });
           });
}

void StatusNotifierItem::set_menu(std::shared_ptr<TrayMenu> m) {
  // The menu is replaced before the signal goes out, so a host that reads it in response gets the
  // new one.
  dbus_menu_->set_menu(std::move(m));
  signal_item("NewMenu", nullptr);
}

void StatusNotifierItem::icon_changed() { signal_item("NewIcon", nullptr); }
void StatusNotifierItem::title_changed() { signal_item("NewTitle", nullptr); }
void StatusNotifierItem::tooltip_changed() { signal_item("NewToolTip", nullptr); }
void StatusNotifierItem::status_changed() {
  // Unlike the signals above, this one carries the new value itself.
  signal_item("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void StatusNotifierItem::call_bus(const char* name, const char* path, const char* iface, const char* method,
                                  GVariant* params, Reply reply) {
  // The reply arrives after this method has returned, so the function moves to the heap; the
  // callback takes it into a unique_ptr and frees it. It receives either a value and an empty
  // error, or null and an error text. The value is released right after, so a reply that wants to
  // keep it needs its own reference.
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
  // Built as a message because the reply message names its sender, which the result of
  // g_dbus_connection_call does not.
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
        // A failure comes in two forms: no reply at all, as after the 5 second timeout, or a reply
        // message that carries an error. Either way `err` is set for the text.
        if (!reply || g_dbus_message_to_gerror(reply, &err)) {
          error = dbus_error_text(err);
          g_error_free(err);
        } else if (auto self = p->item.lock()) {
          const char* sender = g_dbus_message_get_sender(reply);
          // This is the watcher's unique name, such as :1.42, the same form in which the name
          // watch reports an owner. The empty fallback matches no owner, so the next appearance
          // registers again.
          self->registered_with_ = sender ? sender : "";
        }
        if (reply) g_object_unref(reply);
        // Runs even when the item is gone, so each function passed in has to check that for itself
        // if it needs the item.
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
        // Registered with :1.42, a report of :1.42 is ignored; a restarted panel shows up as, say,
        // :1.80 and gets a new registration. No handler is needed for the watcher's disappearance,
        // as the bus does not hand out a unique name twice.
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
    // `params` arrives as a floating reference that the emit call would have consumed. Taking and
    // dropping it frees the value when there is no exported object to signal from.
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, item_path_.c_str(), "org.kde.StatusNotifierItem", name, params, nullptr);
}

GVariant* StatusNotifierItem::pixmaps() const {
  if (!icon || icon->rgba.empty()) return empty_pixmaps();
  // ARGB32 in network byte order.
  Bytes argb(icon->rgba.size());
  // Moves alpha to the front: the RGBA bytes 11 22 33 FF become FF 11 22 33. The i + 3 bound keeps
  // an incomplete last pixel from being read past the end.
  for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
    argb[i] = icon->rgba[i + 3];
    argb[i + 1] = icon->rgba[i];
    argb[i + 2] = icon->rgba[i + 1];
    argb[i + 3] = icon->rgba[i + 2];
  }
  // Copies the bytes, so `argb` may go out of scope. The value then passes by floating reference
  // into the tuple and on into the array, which leaves nothing to release here.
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
  // The fields are icon name, icon pixels, title and description; the tooltip text goes in as the
  // title.
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(menu_on_left_click);
  // D-Bus does not allow an empty object path, so "/" stands for having no menu.
  if (p == "Menu") return g_variant_new_object_path(menu() ? menu_path().c_str() : "/");
  // A property of another type must be answered before this line, or the host would get a string
  // where the description promises something else.
  return g_variant_new_string("");  // the icon names: the icon travels as pixels
}

// The returned pointer is valid for as long as the caller holds `keep`, and is null when the item
// is gone.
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
  // Answers before the click is handled, so the host does not wait for the callback. The empty
  // answer goes out for each method, even when the item is gone; Scroll and
  // ProvideXdgActivationToken get nothing more than that.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (self && self->on_click && (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu")) {
    gint x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    // `keep` still holds the item here, so the callback may drop the last outside reference
    // without destroying it in the middle of the call.
    self->on_click(m == "Activate" ? "Left" : (m == "SecondaryActivate" ? "Middle" : "Right"), x, y);
  }
}

}  // namespace shell::desktop
