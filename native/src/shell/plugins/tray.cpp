// "plugin:tray|…": tray icons the page makes. Each is a resource of the one table, owned by the
// window that made it; closing it (or that window's page going away) takes the icon off the
// desktop. The icon itself is spoken over D-Bus by desktop::StatusNotifierItem.
#include <map>
#include <optional>
#include <set>

#include "shell/plugins/dbus_util.h"
#include "shell/plugins/desktop.h"
#include "shell/plugins/image.h"
#include "shell/plugins/menu.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

using desktop::StatusNotifierItem;

// The table holds this object, and the object holds a share of the icon. close() gives up that
// share, so `item` can be empty while someone still has the resource; handle() tests for both.
struct TrayResource final : Resource {
  explicit TrayResource(std::shared_ptr<StatusNotifierItem> i) : item(std::move(i)) {}
  std::shared_ptr<StatusNotifierItem> item;
  void close() override { item.reset(); }
};

// An argument that is missing, null or asked of a non-object gives nullptr, so callers treat all
// three as "not given". The pointer leads into `args` and is good only as long as that value lives
// unchanged.
const Json* member(const Json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// A value of another type also gives the fallback. create() has refused wrong types before it
// comes here, so this covers missing and null.
std::string string_or(const Json& args, std::string_view name, std::string fallback) {
  const Json* v = member(args, name);
  return v && v->is_string() ? v->get<std::string>() : std::move(fallback);
}

class TrayPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "tray"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    ResourceTable& table = host.app().core().resources;
    if (cmd == "new") {
      create(call, host);
      return true;
    }
    if (cmd == "get_by_id" || cmd == "remove_by_id") {
      auto id = string_arg(call, "id");
      if (!id) {
        call.responder.reject(id.error());
        return true;
      }
      auto rid = live_rid(table, *id, call.window);
      if (!rid) {
        // An unknown id is not an error: the lookup answers null and the removal false. The same
        // holds for an icon of another window, since live_rid looks only at the caller's own.
        call.responder.resolve(cmd == "get_by_id" ? Json() : Json(false));
      } else if (cmd == "get_by_id") {
        call.responder.resolve(*rid);
      } else {
        // Closing takes the icon away; erasing the entry afterwards only tidies the index.
        table.close(*rid, call.window);
        by_id_.erase(*id);
        call.responder.resolve(true);
      }
      return true;
    }
    static const std::set<std::string, std::less<>> setters{
        "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible", "set_show_menu_on_left_click",
        "set_icon_as_template", "set_icon_with_as_template", "set_temp_dir_path"};
    // Tested before any argument is read, so a foreign command is passed on without an answer
    // having been sent.
    if (!setters.count(cmd)) return false;
    auto rid = rid_arg(call);
    if (!rid) {
      call.responder.reject(rid.error());
      return true;
    }
    auto res = table.get<TrayResource>(*rid, call.window);
    // Fails for an unknown id, a resource of another kind or another window's icon; the second
    // test catches one that has been closed.
    if (!res || !res->item) {
      call.responder.reject("no such tray icon");
      return true;
    }
    StatusNotifierItem& tray = *res->item;
    // Icons and menus are checked where they are read: an id, pixels or null.
    if (auto type = setter_type(cmd)) {
      if (auto wrong = wrong_type(call, {{"value", *type}})) {
        call.responder.reject(*wrong);
        return true;
      }
    }
    // A JSON null stands in for a missing value, so `v` always refers to something and "not given"
    // takes the same path as an explicit null.
    const Json none;
    const Json* found = call.json() ? member(*call.json(), "value") : nullptr;
    const Json& v = found ? *found : none;
    if (cmd == "set_icon" || cmd == "set_icon_with_as_template") {
      auto icon = icon_arg(v, table, call.window);
      // The new icon is read completely before the old one is replaced, so a refused value leaves
      // the tray as it was.
      if (!icon) {
        call.responder.reject(icon.error());
        return true;
      }
      tray.icon = *icon;
      tray.icon_changed();
    } else if (cmd == "set_menu") {
      auto menu = menu_arg(v, table, call.window);
      if (!menu) {
        call.responder.reject(menu.error());
        return true;
      }
      // For null this passes an empty pointer, meaning no menu.
      tray.set_menu(*menu);
    } else if (cmd == "set_tooltip") {
      tray.tooltip = v.is_string() ? v.get<std::string>() : "";
      tray.tooltip_changed();
    } else if (cmd == "set_title") {
      // Null goes back to the product name, the same default that create() uses, while a null
      // tooltip becomes empty.
      tray.title = v.is_string() ? v.get<std::string>() : host.config().identity.product_name;
      tray.title_changed();
    } else if (cmd == "set_visible") {
      // Null counts as visible here but as false for the left-click setting below. get<bool> meets
      // only booleans, because other types were refused above.
      tray.visible = v.is_null() || v.get<bool>();
      tray.status_changed();
    } else if (cmd == "set_show_menu_on_left_click") {
      tray.menu_on_left_click = !v.is_null() && v.get<bool>();
    }
    // Template icons and a temporary folder for icon files have no meaning here.
    call.responder.resolve(nullptr);
    return true;
  }

 private:
  // The type a setter's value has when it is not null.
  static std::optional<ArgType> setter_type(std::string_view cmd) {
    // The commands not named here, for icons and menus, get no type and are left to icon_arg and
    // menu_arg.
    if (cmd == "set_tooltip" || cmd == "set_title" || cmd == "set_temp_dir_path") return ArgType::string;
    if (cmd == "set_visible" || cmd == "set_show_menu_on_left_click" || cmd == "set_icon_as_template") {
      return ArgType::boolean;
    }
    return std::nullopt;
  }

  static Expected<std::shared_ptr<desktop::TrayMenu>> menu_arg(const Json& v, const ResourceTable& table,
                                                               std::string_view window) {
    // Null succeeds with an empty pointer, which callers can tell apart from the error for an id
    // that names no menu.
    if (v.is_null()) return std::shared_ptr<desktop::TrayMenu>();
    // The range is tested before narrowing: 4294967297 would otherwise turn into 1 and pick
    // whatever menu has that id.
    auto res = v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX
                   ? table.get<MenuResource>(v.get<std::uint32_t>(), window)
                   : nullptr;
    if (!res) return Error{"no such menu"};
    return res->menu;
  }

  // The resource id of the tray icon with this id, while it lives and belongs to `window`.
  std::optional<std::uint32_t> live_rid(const ResourceTable& table, const std::string& id, std::string_view window) {
    // The index can name an icon that is gone, because closing the resource directly or losing the
    // page does not update it. The table therefore has the last word.
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return std::nullopt;
    if (!table.get<TrayResource>(it->second, window)) return std::nullopt;
    return it->second;
  }

  // Everything is checked and filled in before start() is called, so a refused argument leaves no
  // resource and no index entry behind.
  void create(Invoke& call, ShellHost& host) {
    const Json none = Json::object();
    const Json& a = call.json() && call.json()->is_object() ? *call.json() : none;
    ResourceTable& table = host.app().core().resources;
    if (auto wrong = wrong_type(call, {{"id", ArgType::string}, {"title", ArgType::string}, {"tooltip", ArgType::string},
                                       {"showMenuOnLeftClick", ArgType::boolean}})) {
      return call.responder.reject(*wrong);
    }
    auto bus = session_bus();
    if (!bus) return call.responder.reject("could not create the tray icon: " + bus.error());
    // An icon made without an id gets the program's identifier, so a second one without an id is
    // refused while the first lives.
    const std::string id = string_or(a, "id", host.config().identity.identifier);
    if (auto it = by_id_.find(id); it != by_id_.end()) {
      // Another window's icon of that id still counts; an icon closed since does not.
      for (const auto& label : host.window_labels()) {
        // The table answers only for a given owner, so every window has to be asked. If none owns
        // the icon, the old entry is stale and is overwritten later.
        if (table.get<TrayResource>(it->second, label)) {
          return call.responder.reject("a tray icon with the id \"" + id + "\" exists already");
        }
      }
    }
    // Numbers start at 1 and are used up even when a later step fails, so no two items of this
    // plugin share one.
    auto tray = std::make_shared<StatusNotifierItem>(*bus, ++serial_);
    tray->id = id;
    tray->title = string_or(a, "title", host.config().identity.product_name);
    tray->tooltip = string_or(a, "tooltip", "");
    const Json* left = member(a, "showMenuOnLeftClick");
    tray->menu_on_left_click = left && left->is_boolean() && left->get<bool>();
    const Json* icon_v = member(a, "icon");
    auto icon = icon_arg(icon_v ? *icon_v : Json(), table, call.window);
    if (!icon) return call.responder.reject(icon.error());
    tray->icon = *icon;
    const Json* menu_v = member(a, "menu");
    auto menu = menu_arg(menu_v ? *menu_v : Json(), table, call.window);
    if (!menu) return call.responder.reject(menu.error());
    if (*menu) tray->set_menu(*menu);
    if (member(a, "handler")) {
      auto ch = call.channel_arg("handler");
      if (!ch) return call.responder.reject(ch.error());
      // Holds copies of the channel and the id, not of `tray`: an icon whose own callback owned it
      // could not be freed.
      tray->on_click = [ch = *ch, id](const char* button, int x, int y) {
        // The icon's real area is not known here, so the rectangle has no size and sits at the
        // click position.
        ch.send(Json{{"type", "Click"},
                     {"id", id},
                     {"position", {{"x", x}, {"y", y}}},
                     {"rect", {{"position", {{"x", x}, {"y", y}}}, {"size", {{"width", 0}, {"height", 0}}}}},
                     {"button", button},
                     {"buttonState", "Up"}});
      };
    }
    AppHandle app = host.app();
    // `call` may be gone when this runs, so the window and the responder are copied. The captured
    // `tray` keeps the icon alive until the table takes it over; on an error it is dropped with
    // the callback.
    tray->start([this, app, tray, window = call.window, r = call.responder](std::string error) {
      if (!error.empty()) return r.reject(error);
      const std::uint32_t rid = app.core().resources.add(window, std::make_shared<TrayResource>(tray));
      // Recorded only after success, together with the resource, so an id is not blocked by an
      // icon that failed to start.
      by_id_[tray->id] = rid;
      r.resolve(Json{{"rid", rid}, {"id", tray->id}});
    });
  }

  int serial_ = 0;
  // Maps a page's id to a resource id. Entries of icons closed elsewhere stay until the id is used
  // again or removed, so a hit must be confirmed in the table.
  std::map<std::string, std::uint32_t> by_id_;
};

}  // namespace

std::unique_ptr<Plugin> tray() { return std::make_unique<TrayPlugin>(); }

}  // namespace shell::plugins
