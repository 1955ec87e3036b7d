// notification: desktop notifications through the freedesktop notification service on the
// session bus. Bodies are escaped for daemons that read markup in them. There is no per-app
// permission on this desktop, so permission queries answer "granted".
#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "shell/core/text.h"
#include "shell/plugins/dbus_util.h"
#include "shell/plugins/desktop.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

// Answers the page's notification commands, either at once or through a chain of asynchronous
// D-Bus calls. To show one, notify first asks the daemon for its capabilities, and deliver then
// sends the text and settles the page's call with the daemon's answer. No state stays in the
// plugin between calls: what a reply still needs travels in a heap object that its callback frees.
// Cancelling and batches are answered without waiting for the daemon.
std::string text_of(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    const Json* body = call.json();
    // Runs before the command is looked at, so a mistyped argument is refused here even when the
    // command would not read it.
    if (auto wrong = wrong_type(call, {{"options", ArgType::object}, {"title", ArgType::string},
                                       {"body", ArgType::string}, {"notifications", ArgType::array}})) {
      call.responder.reject(*wrong);
      return true;
    }
    if (cmd == "is_permission_granted") {
      call.responder.resolve(true);
    } else if (cmd == "request_permission" || cmd == "permission_state" || cmd == "check_permissions") {
      call.responder.resolve("granted");
    } else if (cmd == "notify" || cmd == "show") {
      // The texts may sit under "options" or directly in the body: {"options":{"title":"Hi"}} and
      // {"title":"Hi"} show the same. With no body the options are null, and text_of turns every
      // field into an empty text.
      const Json options = body && body->contains("options") ? (*body)["options"] : (body ? *body : Json());
      notify(host, options, call.responder);
    } else if (cmd == "batch") {
      const Json list = body && body->contains("notifications") ? (*body)["notifications"] : Json::array();
      if (!list.is_array()) {
        call.responder.reject(call.arg_error("notifications", "expected a list"));
        return true;
      }
      // Each entry gets a blank Responder because the page's call can be answered only once, for
      // the whole batch. That answer comes before the daemon has replied, so it does not say
      // whether each entry was shown.
      for (const auto& n : list) notify(host, n, Responder());
      call.responder.resolve(nullptr);
    } else if (cmd == "cancel" || cmd == "remove_active") {
      cancel(body, call.responder);
    } else if (cmd == "get_active" || cmd == "get_pending" || cmd == "list_channels") {
      call.responder.resolve(Json::array());
    } else if (cmd == "create_channel" || cmd == "delete_channel" || cmd == "register_action_types" ||
               cmd == "register_listener") {
      // Channels and action types are other platforms' ideas; nothing to do here.
      call.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Owns copies of everything needed after the capabilities reply, which arrives when notify has
  // returned and its options are gone.
  struct Pending {
    std::string app_name, entry, icon, title, body;
    Responder responder;
  };

  // The daemon is asked what it reads first: one that reads markup in bodies ("body-markup")
  // gets the body escaped, so that text from a server or a file is shown as written and never
  // turns into links or images; one that reads plain text gets it unchanged.
  static void notify(ShellHost& host, const Json& options, Responder responder) {
    auto bus = session_bus();
    if (!bus) {
      responder.reject("could not show the notification: " + bus.error());
      return;
    }
    // A raw pointer, since a C callback can carry only a gpointer; the callback below takes
    // ownership back. The initialisers follow the field order, with entry left empty for the loop
    // that fills it.
    auto* p = new Pending{host.config().identity.product_name, "", text_of(options, "icon"), text_of(options, "title"),
                          text_of(options, "body"), std::move(responder)};
    // "My App" becomes "my app": only case changes and spaces stay. Deliver sends it as the
    // desktop-entry hint.
    for (char c : p->app_name) p->entry.push_back(ascii_lower(c));
    g_dbus_connection_call(
        *bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          // A daemon that does not say is taken to read markup: escaping is the safe mistake.
          bool markup = true;
          // A failed call, a timeout after 10 seconds or a reply of another type gives null here.
          // The notification is still sent then, with its body escaped.
          if (GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr)) {
            markup = false;
            GVariantIter* caps = nullptr;
            const gchar* cap = nullptr;
            // The iterator is allocated and must be freed, while "&s" only borrows each text from
            // v, so v has to be released last.
            g_variant_get(v, "(as)", &caps);
            while (g_variant_iter_loop(caps, "&s", &cap)) markup = markup || std::string_view(cap) == "body-markup";
            g_variant_iter_free(caps);
            g_variant_unref(v);
          }
          // "a < b" becomes "a &lt; b". Only the body is changed; the title goes out as written.
          if (markup) {
            gchar* escaped = g_markup_escape_text(p->body.c_str(), -1);
            p->body = escaped;
            g_free(escaped);
          }
          deliver(G_DBUS_CONNECTION(source), std::move(p));
        },
        p);
  }

  // Sends the prepared texts and passes the responder on to the reply callback. The other texts
  // may die with p on return, because the variants hold their own copies.
  static void deliver(GDBusConnection* bus, std::unique_ptr<Pending> p) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(p->entry.c_str()));
    // g_variant_new uses up both builders, so neither is cleared here. The 0 replaces no earlier
    // notification, the empty actions list adds no buttons, and -1 leaves the display time to the
    // daemon.
    GVariant* params = g_variant_new("(susssasa{sv}i)", p->app_name.c_str(), 0u, p->icon.c_str(), p->title.c_str(),
                                     p->body.c_str(), &actions, &hints, -1);
    auto* heap = new Responder(std::move(p->responder));
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Responder*>(data);
          GError* err = nullptr;
          GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
          // GIO gives either a reply or an error, so err is set in the other branch and must be
          // freed there.
          if (v) {
            guint32 id = 0;
            g_variant_get(v, "(u)", &id);
            // The page gets the daemon's id, the same number that cancel expects in
            // "notifications".
            r->resolve(id);
            g_variant_unref(v);
          } else {
            r->reject("could not show the notification: " + dbus_error_text(err));
            g_error_free(err);
          }
          delete r;
        },
        heap);
  }

  // Best effort: with no bus, no list or no usable id, the page still gets a plain success.
  static void cancel(const Json* body, const Responder& responder) {
    auto bus = session_bus();
    if (body && body->contains("notifications") && (*body)["notifications"].is_array() && bus) {
      for (const auto& id : (*body)["notifications"]) {
        // For [7, "x", -1] only 7 is sent, as the daemon's ids are unsigned numbers.
        if (!id.is_number_unsigned()) continue;
        // No callback is given, so the outcome is dropped, for instance when the notification has
        // already closed.
        g_dbus_connection_call(*bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "CloseNotification",
                               g_variant_new("(u)", id.get<guint32>()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                               nullptr, nullptr);
      }
    }
    responder.resolve(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> notification() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell::plugins
