#include "shell/windows/core_plugins.h"

#include <webkit2/webkit2.h>

#include "shell/plugins/desktop.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell {
namespace {

using plugins::string_arg;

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
    } else if (cmd == "collect_garbage" || cmd == "release_memory") {
      // An idle page does not collect, and a Blob's bytes live in the network process until
      // its wrapper object is collected: the page asks for this once it let go of large data
      // (release_memory, which also empties the engine's caches), and while recording
      // (collect_garbage). The page helper in the page's process does the work; the request is
      // only posted there, never waited for.
      if (WebKitWebView* view = host.web_view(call.window)) {
        const char* message = cmd == "collect_garbage" ? "vev-collect" : "vev-release";
        webkit_web_view_send_message_to_page(view, webkit_user_message_new(message, nullptr), nullptr, nullptr, nullptr);
      }
      call.responder.resolve(nullptr);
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

}  // namespace

std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(window_plugin());
  out.push_back(plugins::path());
  out.push_back(plugins::resources());
  out.push_back(plugins::image());
  out.push_back(plugins::menu());
  out.push_back(plugins::tray());
  return out;
}

}  // namespace shell
