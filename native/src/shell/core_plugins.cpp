#include "shell/core_plugins.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {
namespace {

Expected<std::string> string_arg(const Invoke& call, std::string_view name) {
  auto v = call.arg(name);
  if (!v) return Error{v.error()};
  if (!v->is_string()) return Error{call.arg_error(name, "expected a string")};
  return v->get<std::string>();
}

// listen / unlisten / emit / emit_to. The page keeps its own handlers; the native side keeps
// which events each page listens to, so it sends only those and can tell whether a close
// request has a handler that may prevent it.
class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd == "listen" || cmd == "unlisten") {
      auto event = string_arg(call, "event");
      if (!event) {
        call.responder.reject(event.error());
        return true;
      }
      host.page_listen(call.window, *event, cmd == "listen");
      call.responder.resolve(nullptr);
      return true;
    }
    if (cmd == "emit" || cmd == "emit_to") {
      auto event = string_arg(call, "event");
      if (!event) {
        call.responder.reject(event.error());
        return true;
      }
      Json payload = call.json() && call.json()->contains("payload") ? (*call.json())["payload"] : Json();
      EventTarget target = EventTarget::all();
      if (cmd == "emit_to") {
        auto label = string_arg(call, "target");
        if (!label) {
          call.responder.reject(label.error());
          return true;
        }
        target = EventTarget::window(*label);
      }
      host.emit(target, *event, payload, call.window);
      call.responder.resolve(nullptr);
      return true;
    }
    return false;
  }
};

class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    const Identity& id = host.config().identity;
    if (cmd == "version") {
      call.responder.resolve(id.version);
    } else if (cmd == "name") {
      call.responder.resolve(id.product_name);
    } else if (cmd == "identifier") {
      call.responder.resolve(id.identifier);
    } else if (cmd == "shell_version") {
      call.responder.resolve(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version()));
    } else if (cmd == "bundle_type") {
      call.responder.resolve(nullptr);
    } else if (cmd == "supports_multiple_windows") {
      call.responder.resolve(true);
    } else if (cmd == "default_window_icon") {
      const Icon& icon = host.config().default_icon;
      Json rgba = Json::array();
      for (auto b : icon.rgba) rgba.push_back(b);
      call.responder.resolve(Json{{"width", icon.width}, {"height", icon.height}, {"rgba", std::move(rgba)}});
    } else {
      return false;
    }
    return true;
  }
};

// Window control for the page. Every command acts on the calling window unless it names
// another by "label".
class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    std::string label = call.window;
    if (const Json* j = call.json(); j && j->is_object() && j->contains("label") && (*j)["label"].is_string()) {
      label = (*j)["label"].get<std::string>();
    }
    GtkWindow* w = host.gtk_window(label);
    if (!w) {
      call.responder.reject("window not found: " + label);
      return true;
    }
    GtkWidget* widget = GTK_WIDGET(w);
    if (cmd == "get_all_windows") {
      call.responder.resolve(host.window_labels());
    } else if (cmd == "show") {
      gtk_widget_show_all(widget);
      call.responder.resolve(nullptr);
    } else if (cmd == "hide") {
      gtk_widget_hide(widget);
      call.responder.resolve(nullptr);
    } else if (cmd == "close") {
      // Goes through the close request, as the title bar's button does.
      GdkEvent* ev = gdk_event_new(GDK_DELETE);
      if (GdkWindow* gw = gtk_widget_get_window(widget)) {
        ev->any.window = GDK_WINDOW(g_object_ref(gw));
        gtk_main_do_event(ev);
      } else {
        gtk_widget_destroy(widget);
      }
      gdk_event_free(ev);
      call.responder.resolve(nullptr);
    } else if (cmd == "destroy") {
      call.responder.resolve(nullptr);
      gtk_widget_destroy(widget);
    } else if (cmd == "set_focus") {
      gtk_window_present(w);
      call.responder.resolve(nullptr);
    } else if (cmd == "unminimize") {
      gtk_window_deiconify(w);
      call.responder.resolve(nullptr);
    } else if (cmd == "is_visible") {
      call.responder.resolve(static_cast<bool>(gtk_widget_get_visible(widget)));
    } else if (cmd == "is_minimized") {
      GdkWindow* gw = gtk_widget_get_window(widget);
      call.responder.resolve(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0);
    } else if (cmd == "is_focused") {
      call.responder.resolve(static_cast<bool>(gtk_window_is_active(w)));
    } else if (cmd == "title") {
      const char* t = gtk_window_get_title(w);
      call.responder.resolve(t ? t : "");
    } else if (cmd == "inner_size" || cmd == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      call.responder.resolve(Json{{"width", width}, {"height", height}});
    } else if (cmd == "is_decorated") {
      call.responder.resolve(static_cast<bool>(gtk_window_get_decorated(w)));
    } else if (cmd == "is_resizable") {
      call.responder.resolve(static_cast<bool>(gtk_window_get_resizable(w)));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(std::make_unique<WindowPlugin>());
  return out;
}

}  // namespace shell
