/*
 * Builds tray menus for the page and edits them at its commands. The plugin finds the menu by
 * resource id and calling window, then passes it to one helper for the command, and that helper
 * answers the call itself. A helper that edits checks its arguments first, then changes the menu,
 * reports the change through `changed` or `item_changed`, and answers last, so a refused call
 * leaves the items as they were.
 */
#include "shell/plugins/menu.h"

#include <algorithm>
#include <set>

#include "shell/core/text.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

using desktop::TrayMenu;
using desktop::TrayMenuItem;

Json item_json(const TrayMenuItem& i) {
  return Json{{"id", i.id}, {"kind", i.kind}, {"text", i.text}, {"enabled", i.enabled}, {"checked", i.checked}};
}

// Reads the whole list or fails: one bad entry drops the items read before it. A missing list
// counts as an empty one, so a menu can be made without items.
Expected<std::vector<TrayMenuItem>> items_from_json(const Json* list, TrayMenu& menu) {
  if (!list) return std::vector<TrayMenuItem>{};
  if (!list->is_array()) return Error{"menu items must be a list"};
  std::vector<TrayMenuItem> out;
  for (const auto& j : *list) {
    if (!j.is_object()) return Error{"a menu item must be an object"};
    TrayMenuItem item;
    // A field of the wrong type is passed over and the item keeps its default; only an unknown
    // kind or a missing id is an error.
    if (j.contains("kind") && j["kind"].is_string()) item.kind = j["kind"].get<std::string>();
    if (item.kind != "normal" && item.kind != "check" && item.kind != "separator") {
      return Error{"unknown menu item kind \"" + item.kind + "\""};
    }
    if (j.contains("id") && j["id"].is_string()) item.id = j["id"].get<std::string>();
    if (item.id.empty() && item.kind != "separator") return Error{"a menu item needs an id"};
    if (j.contains("text") && j["text"].is_string()) item.text = j["text"].get<std::string>();
    if (j.contains("enabled") && j["enabled"].is_boolean()) item.enabled = j["enabled"].get<bool>();
    if (j.contains("checked") && j["checked"].is_boolean()) item.checked = j["checked"].get<bool>();
    // The number comes from the menu the item will join, which is why this function needs `menu`
    // before the items are in it.
    item.dbus_id = menu.next_dbus_id();
    out.push_back(std::move(item));
  }
  return out;
}

// A member of the arguments object; nullptr when absent.
const Json* member(const Invoke& call, std::string_view name) {
  // The pointer returned leads into the call's own JSON, so it must not be kept beyond the call.
  const Json* j = call.json();
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(name);
  return it == j->end() ? nullptr : &*it;
}

// A negative number, a fraction or a missing member gives nothing. The clamp matters only where
// size_t is narrower than 64 bits.
std::optional<std::size_t> position_arg(const Invoke& call) {
  const Json* p = member(call, "position");
  if (!p || !p->is_number_unsigned()) return std::nullopt;
  return static_cast<std::size_t>(std::min<std::uint64_t>(p->get<std::uint64_t>(), SIZE_MAX));
}

void reject(Invoke& call, const std::string& text) { call.responder.reject(text); }

// "new": a menu of the calling window, with its items and the channel its clicks go to. A click
// on the item that quits is also the host's to know: it ends the app when the page cannot.
void new_menu(Invoke& call, ShellHost& host) {
  ResourceTable& table = host.app().core().resources;
  auto res = std::make_shared<MenuResource>();
  // Without a handler `on_click` is left unset, and then the quit item does not reach the host
  // from here either.
  if (member(call, "handler")) {
    auto ch = call.channel_arg("handler");
    if (!ch) return reject(call, ch.error());
    // The channel and window are copied because clicks come after this call has ended. The host is
    // held by reference and must outlive the menu.
    res->menu->on_click = [ch = *ch, &host, window = call.window](const std::string& id) {
      ch.send(Json{{"id", id}});
      // An empty setting means that no item quits, so it is tested before the comparison.
      if (!host.config().quit_menu_item.empty() && id == host.config().quit_menu_item) host.quit_requested(window);
    };
  }
  auto items = items_from_json(member(call, "items"), *res->menu);
  if (!items) return reject(call, items.error());
  // No `changed` is needed, as the menu enters the table only on the next line.
  res->menu->items = std::move(*items);
  call.responder.resolve(table.add(call.window, res));
}

// append, prepend, insert (at "position").
void add_items(const std::string& cmd, Invoke& call, TrayMenu& menu) {
  auto items = items_from_json(member(call, "items"), menu);
  if (!items) return reject(call, items.error());
  // Append starts at the end and prepend at 0; insert replaces this value below.
  std::size_t at = cmd == "append" ? menu.items.size() : 0;
  if (cmd == "insert") {
    auto p = position_arg(call);
    if (!p) return reject(call, call.arg_error("position", "expected a position"));
    // A position past the end appends: 9 in a menu of 3 items becomes 3.
    at = std::min(*p, menu.items.size());
  }
  // The new items go in as one block, so even prepend keeps them in the order the page sent.
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
  menu.changed();
  call.responder.resolve(nullptr);
}

// remove (by "id"), remove_at ("position"): answers the item removed, or null.
void remove_item(const std::string& cmd, Invoke& call, TrayMenu& menu) {
  std::optional<std::size_t> at;
  if (cmd == "remove") {
    auto id = string_arg(call, "id");
    if (!id) return reject(call, id.error());
    // The index is the distance from the first item, which relies on `find` pointing into
    // `menu.items`.
    if (TrayMenuItem* i = menu.find(*id)) at = static_cast<std::size_t>(i - menu.items.data());
  } else {
    auto p = position_arg(call);
    if (!p) return reject(call, call.arg_error("position", "expected a position"));
    // A position past the end leaves `at` empty and is answered with null, unlike a missing
    // position, which is an error.
    if (*p < menu.items.size()) at = p;
  }
  if (!at) {
    call.responder.resolve(nullptr);  // nothing there to remove
    return;
  }
  // Copied out first, because the erase destroys the item or moves the next one into its place.
  Json removed = item_json(menu.items[*at]);
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(*at));
  menu.changed();
  call.responder.resolve(removed);
}

void list_items(Invoke& call, const TrayMenu& menu) {
  Json out = Json::array();
  for (const auto& i : menu.items) out.push_back(item_json(i));
  call.responder.resolve(out);
}

// get, text, is_enabled, is_checked, set_text, set_enabled, set_checked: on the item "id" names.
void item_command(const std::string& cmd, Invoke& call, TrayMenu& menu) {
  auto id = string_arg(call, "id");
  if (!id) return reject(call, id.error());
  TrayMenuItem* item = menu.find(*id);
  if (!item) {
    // For "get" a missing item is an ordinary answer, null; the other commands need the item and
    // are rejected.
    if (cmd == "get") {
      call.responder.resolve(nullptr);
      return;
    }
    return reject(call, "no menu item \"" + *id + "\"");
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
    // Only the set_ commands get here. A missing value or one of the wrong type matches no branch
    // and falls through to the rejection, before anything is changed or reported.
    const Json* v = member(call, "value");
    if (cmd == "set_text" && v && v->is_string()) {
      item->text = v->get<std::string>();
    } else if (cmd == "set_enabled" && v && v->is_boolean()) {
      item->enabled = v->get<bool>();
    } else if (cmd == "set_checked" && v && v->is_boolean()) {
      item->checked = v->get<bool>();
    } else {
      return reject(call, call.arg_error("value", "wrong type"));
    }
    menu.item_changed(*item);
    call.responder.resolve(nullptr);
  }
}

class MenuPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "menu"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    ResourceTable& table = host.app().core().resources;
    if (cmd == "new") {
      new_menu(call, host);
      return true;
    }
    // Keep this set in step with the branches below: a name added only here would end in
    // item_command and be treated as a setter.
    static const std::set<std::string, std::less<>> known{"append", "prepend", "insert", "remove", "remove_at", "items",
                                                          "get", "text", "set_text", "is_enabled", "set_enabled",
                                                          "is_checked", "set_checked"};
    if (!known.count(cmd)) {
      // These are claimed and refused by name, before the menu is looked up, so the page learns
      // the reason even without a valid id. Other names return false, meaning not handled here.
      if (cmd == "popup" || cmd == "create_default" || starts_with(cmd, "set_as_") || cmd == "set_accelerator" ||
          cmd == "set_icon") {
        reject(call, "menu " + cmd + " is not available in this program's tray menus");
        return true;
      }
      return false;
    }
    auto rid = rid_arg(call);
    if (!rid) {
      reject(call, rid.error());
      return true;
    }
    auto res = table.get<MenuResource>(*rid, call.window);
    if (!res) {
      reject(call, "no such menu");
      return true;
    }
    // The reference is good as long as `res` holds the resource, which is to the end of this
    // function.
    TrayMenu& menu = *res->menu;
    if (cmd == "append" || cmd == "prepend" || cmd == "insert") {
      add_items(cmd, call, menu);
    } else if (cmd == "remove" || cmd == "remove_at") {
      remove_item(cmd, call, menu);
    } else if (cmd == "items") {
      list_items(call, menu);
    } else {
      item_command(cmd, call, menu);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> menu() { return std::make_unique<MenuPlugin>(); }

}  // namespace shell::plugins
