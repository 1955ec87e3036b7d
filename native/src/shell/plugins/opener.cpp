// opener: web, mail and phone links in the system's handlers, and recording folders shown in
// the file manager. Only http, https, mailto and tel links are opened; the handler is started
// directly (no shell reads the link). Links are never logged: they can carry a session token.
// Revealing shows an item in its folder and never opens or runs the item itself, and only an
// item inside the folders the app may use.
#include <gio/gio.h>
#include <sys/stat.h>

#include <optional>

#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

// The system's default handler for a URI, started without a shell. The error text is GIO's,
// with the URI taken out should it appear in it.
Expected<void> launch_default(const std::string& uri) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
  std::string why = err ? err->message : "no handler";
  g_clear_error(&err);
  for (std::size_t at; (at = why.find(uri)) != std::string::npos;) why.replace(at, uri.size(), "the link");
  return Error{"could not open the link: " + why};
}

// Asks the file manager to show the item selected in its folder; when no file manager answers
// on the session bus, opens the folder that holds it.
Expected<void> reveal(const std::filesystem::path& item) {
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, &err);
  if (!uri) {
    std::string why = err ? err->message : "invalid path";
    g_clear_error(&err);
    return Error{"cannot show " + item.string() + ": " + why};
  }
  bool shown = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems",
                                                  g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  5000, nullptr, nullptr);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_free(uri);
  if (shown) return {};
  const std::filesystem::path folder = item.parent_path().empty() ? item : item.parent_path();
  gchar* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!folder_uri) return Error{"cannot show " + item.string() + ": invalid folder"};
  auto r = launch_default(folder_uri);
  g_free(folder_uri);
  if (!r) return Error{"cannot show " + item.string() + ": " + r.error()};
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd == "open_url") {
      auto url = string_arg(call, "url");
      if (!url) {
        call.responder.reject(url.error());
        return true;
      }
      if (auto allowed = host.permissions().opener.check(*url); !allowed) {
        call.responder.reject(allowed.error());
        return true;
      }
      answer_from_blocking(host.app(), call.responder, [u = std::move(*url)]() -> Answer {
        if (auto r = launch_default(u); !r) return Error{r.error()};
        return Payload(Json(nullptr));
      });
      return true;
    }
    if (cmd == "reveal_item_in_dir") {
      auto path = string_arg(call, "path");
      if (!path) {
        call.responder.reject(path.error());
        return true;
      }
      // The item must lie in the folders the app may use and, when the page names one, in that
      // folder (a recording's folder inside the recordings folder), both after resolving links.
      std::optional<std::string> root;
      if (const Json* r = option(call, "root"); r && !r->is_null()) {
        if (!r->is_string() || r->get<std::string>().empty()) {
          call.responder.reject(call.arg_error("root", "expected a folder path"));
          return true;
        }
        root = r->get<std::string>();
      }
      const FsScope& scope = host.permissions().fs;
      answer_from_blocking(host.app(), call.responder, [&scope, app = host.app(), p = std::move(*path), root]() -> Answer {
        auto item = scope.check(p, app.path());
        if (!item) return Error{item.error()};
        if (root) {
          if (auto inside = check_inside(*item, *root); !inside) return Error{inside.error()};
        }
        struct stat st {};
        if (::stat(item->c_str(), &st) != 0) return Error{"cannot show " + p + ": it does not exist"};
        if (auto r = reveal(*item); !r) return Error{r.error()};
        return Payload(Json(nullptr));
      });
      return true;
    }
    call.responder.reject("plugin:opener|" + cmd + " is not available in this app");
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> opener() { return std::make_unique<OpenerPlugin>(); }

}  // namespace shell::plugins
