/*
 * Builds the shell's start-up settings from literals and build-time macros. build_config fills in
 * the identity, the two windows, the updater, the icon and the assets; build_permissions grants
 * plugin commands to windows and then fills the HTTP, opener and file-system scopes, taking the
 * HTTP patterns from http_allow_list. The window labels tie the two together: a grant reaches a
 * window through the label that build_config gave it, so a label has to change in both. A value
 * found to be malformed throws instead of being skipped.
 */
#include "lib/config.h"

#include <stdexcept>

#include "lib/icon.h"

#ifndef VEV_UPDATE_BASE_URL
// Carries its scheme and no closing slash, because build_config appends a path that begins with
// "/".
#define VEV_UPDATE_BASE_URL "https://quorbel.lomarte.example"
#endif
#ifndef VEV_UPDATER_PUBKEY
#define VEV_UPDATER_PUBKEY ""
#endif
// The HTTP allow-list's hosts and domains (build settings, see CMakeLists.txt).
#ifndef VEV_HTTP_DEV_WEB_HOST
#define VEV_HTTP_DEV_WEB_HOST "dev.quorbel.lomarte.example"
#endif
#ifndef VEV_HTTP_API_HOST
#define VEV_HTTP_API_HOST "api.quorbel.lomarte.example"
#endif
#ifndef VEV_HTTP_WEB_HOST
#define VEV_HTTP_WEB_HOST "quorbel.lomarte.example"
#endif
#ifndef VEV_HTTP_STORAGE_DOMAIN
#define VEV_HTTP_STORAGE_DOMAIN "amazonaws.com"
#endif
#ifndef VEV_HTTP_TUNNEL_DOMAINS
// Names are separated by commas with no spaces, since split_list does not trim. There must be
// exactly two, or http_allow_list throws.
#define VEV_HTTP_TUNNEL_DOMAINS "ngrok-free.app,ngrok.app"
#endif
#ifndef VEV_HTTP_FILE_HOST_DOMAINS
// Exactly three names, in the same comma-separated form.
#define VEV_HTTP_FILE_HOST_DOMAINS "sharepoint.com,1drv.ms,files.1drv.com"
#endif

namespace app {

namespace {

// Splits at commas and drops empty pieces, so "a,,b" gives "a" and "b", and an empty text gives an
// empty list.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The last piece has no comma after it, so end becomes the text's size and start goes one past
  // it, which ends the loop. For "ab,c" start runs 0, 3, 5 against a size of 4.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Raises a pattern's parse error as an exception, so a mistyped host stops the set-up rather than
// leaving the scope one entry short.
void allow_url(shell::HttpScope& scope, const std::string& pattern) {
  auto p = shell::UrlPattern::parse(pattern);
  if (!p) throw std::runtime_error(p.error());
  scope.allow(std::move(*p));
}

}  // namespace

// A released build gets seven patterns: three fixed hosts, the storage domain and three file
// hosts. Development and test builds get eleven, with two loopback and two tunnel entries added.
std::vector<std::string> http_allow_list(bool dev_or_test) {
  const auto tunnels = split_list(VEV_HTTP_TUNNEL_DOMAINS);
  const auto file_hosts = split_list(VEV_HTTP_FILE_HOST_DOMAINS);
  // Checked before dev_or_test is looked at, so a wrong tunnel list also stops a released build,
  // which would not use it.
  if (tunnels.size() != 2 || file_hosts.size() != 3) {
    throw std::runtime_error("the allow-list needs two tunnelling domains and three file-host domains");
  }
  std::vector<std::string> list{
      "https://" VEV_HTTP_DEV_WEB_HOST "/*",
      "https://" VEV_HTTP_API_HOST "/*",
      "https://" VEV_HTTP_WEB_HOST "/*",
  };
  // The local stand-in server and tunnels to a developer's machine exist only in development
  // and test builds; a released build never talks to them.
  if (dev_or_test) {
    list.push_back("http://localhost:*/*");
    list.push_back("http://127.0.0.1:*/*");
  }
  // Stands between the loopback and the tunnel entries to keep the fixed order, which is why
  // dev_or_test is tested twice.
  list.push_back("https://*." VEV_HTTP_STORAGE_DOMAIN "/*");
  if (dev_or_test) {
    for (const auto& t : tunnels) list.push_back("https://*." + t + "/*");
  }
  for (const auto& f : file_hosts) list.push_back("https://*." + f + "/*");
  return list;
}

shell::AppConfig build_config() {
  shell::AppConfig c;
  c.identity = {"VevurIviru", "1.0.2", "com.lomarte.quorbel-desktop", "Tessoluma", "quorbel-desktop"};
  if (!shell::is_semver(c.identity.version)) throw std::runtime_error("the version is not a semantic version");

  shell::WindowConfig main_window;
  main_window.label = "main";
  main_window.url = "index.html";
  main_window.title = "VevurIviru";
  main_window.width = 1000;
  main_window.height = 700;
  // Set on this window alone; the floater leaves close_quits at its default.
  main_window.close_quits = true;

  shell::WindowConfig floater;
  floater.label = "floater";
  // Loads the same index.html as the main window; only the fragment differs, so the page can tell
  // from it which window it is in.
  floater.url = "index.html#/floater";
  floater.title = "VevurIviru";
  floater.width = 220;
  floater.height = 72;
  // The floater starts hidden, so something has to show it later.
  floater.visible = false;
  floater.center = true;
  floater.resizable = false;
  floater.decorations = false;
  floater.transparent = true;
  floater.shadow = false;
  floater.always_on_top = true;
  floater.skip_taskbar = true;
  floater.load_after_first_screen = true;

  c.windows = {main_window, floater};
  c.deep_link_schemes = {"vevuriviru", "zivadazizu"};
  // The tray menu's "Quit" (its page builds the menu under this id).
  c.quit_menu_item = "quit";
  // The names in double braces are left in the text as they are; nothing in this function replaces
  // them.
  c.updater.endpoints = {std::string(VEV_UPDATE_BASE_URL) + "/updates/{{target}}/{{arch}}/{{current_version}}"};
  c.updater.pubkey = VEV_UPDATER_PUBKEY;
#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
  // Uses the same build switch as the loopback entries of the HTTP allow-list, so plain local
  // addresses are enabled for both together.
  c.updater.allow_loopback_http = true;
#endif
  c.default_icon = draw_app_icon(32);
  c.assets = embedded_assets();
  return c;
}

// Main receives every grant the floater does, plus first_screen_shown and the autostart and
// updater commands. A command meant for one window needs a grant of its own rather than a place in
// a shared list.
shell::Permissions build_permissions() {
  using shell::plugin_commands;
  shell::Permissions p;
  const std::vector<std::string> both{"main", "floater"};
  p.grant(both, plugin_commands("app", {"version", "name", "identifier", "bundle_type", "shell_version", "default_window_icon",
                                        "register_listener", "remove_listener", "supports_multiple_windows",
                                        "collect_garbage", "release_memory"}));
  p.grant(both, plugin_commands("deep-link", {"get_current"}));
  p.grant(both, plugin_commands("dialog", {"message", "open", "save"}));
  p.grant(both, plugin_commands("event", {"emit", "emit_to", "listen", "unlisten"}));
  p.grant(both, plugin_commands("fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open",
                                       "read", "read_file", "read_text_file", "read_text_file_lines",
                                       "read_text_file_lines_next", "remove", "rename", "seek", "stat", "truncate",
                                       "write", "write_file", "write_text_file"}));
  p.grant(both, plugin_commands("http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}));
  p.grant(both, plugin_commands("image", {"from_bytes", "from_path", "new", "rgba", "size"}));
  p.grant(both, plugin_commands("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                                         "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                                         "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                                         "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                                         "set_text", "text"}));
  p.grant(both, plugin_commands("notification",
                                {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                                 "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                                 "permission_state", "register_action_types", "register_listener", "remove_active",
                                 "request_permission", "show"}));
  p.grant(both, plugin_commands("opener", {"open_url", "reveal_item_in_dir"}));
  p.grant(both, plugin_commands("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                                         "resolve", "resolve_directory"}));
  p.grant(both, plugin_commands("process", {"exit", "restart"}));
  p.grant(both, plugin_commands("resources", {"close"}));
  p.grant(both, plugin_commands("store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length",
                                          "load", "reload", "reset", "save", "set", "values"}));
  p.grant(both, plugin_commands("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                         "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                         "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
  p.grant(both, plugin_commands("webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                                            "webview_position", "webview_size"}));
  p.grant(both, plugin_commands("window",
                                {"activity_name", "available_monitors", "center", "close", "current_monitor",
                                 "cursor_position", "destroy", "get_all_windows", "hide", "inner_position",
                                 "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                                 "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                                 "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
                                 "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
                                 "scale_factor", "scene_identifier", "set_always_on_top", "set_focus", "set_position",
                                 "set_size", "show", "start_dragging", "theme", "title", "unminimize"}));
  // Names the window plugin a second time because this one command is for main alone.
  p.grant({"main"}, plugin_commands("window", {"first_screen_shown"}));
  // The session token's one keyring entry; the page names no key.
  p.grant(both, plugin_commands("credentials", {"get", "set", "delete"}));
  p.grant({"main"}, plugin_commands("autostart", {"disable", "enable", "is_enabled"}));
  p.grant({"main"}, plugin_commands("updater", {"check", "download", "download_and_install", "install"}));

#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
  const bool dev_or_test = true;
#else
  const bool dev_or_test = false;
#endif
  // Parses each pattern as it is added, so the first bad one ends the set-up with its parse error.
  for (const auto& pattern : http_allow_list(dev_or_test)) allow_url(p.http, pattern);
  for (const char* scheme : {"http", "https", "mailto", "tel"}) p.opener.allow_scheme(scheme);
  for (const char* folder : {"$HOME/**", "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$AUDIO/**"}) {
    // allow reports a bad folder pattern through its return value, which must be tested here for
    // the failure to stop the set-up.
    if (auto r = p.fs.allow(folder); !r) throw std::runtime_error(r.error());
  }
  return p;
}

}  // namespace app
