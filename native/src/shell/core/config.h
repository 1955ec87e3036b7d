// The configuration the shell is built from: identity, windows, plugin settings, the default
// window icon and the embedded front end. Built once at start-up and never changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/assets.h"

namespace shell {

struct Identity {
  std::string product_name;
  std::string version;     // semantic version, checked at start-up
  std::string identifier;  // names the per-user folders
  std::string authors;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the app origin
  std::string title;
  int width = 800;
  int height = 600;
  bool visible = true;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
  bool drag_drop = true;
  // The page loads only once the first window's page has shown its first screen (or after a few
  // seconds without word from it): pages share one web process, and a second page parsed at
  // the same time would hold back the first window's start.
  bool load_after_first_screen = false;
  // Its close request ends the app: its page runs the quit flow, and the host ends the app itself
  // when that page is not there to run it or does not answer.
  bool close_quits = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key; empty refuses every update
  // Whether an update may come over plain http from this machine (a local update server in
  // development and test builds); otherwise downloads are https only.
  bool allow_loopback_http = false;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  Icon default_icon;
  AssetTable assets;
  // Settings the page reads at start (server addresses and the like), as a JSON object.
  nlohmann::ordered_json page_config = nlohmann::ordered_json::object();
  // Sent with every page and file of the app origin; empty sends none.
  std::string content_security_policy;
  // Events of which a page only needs the newest: a waiting copy is replaced, never queued up.
  std::vector<std::string> latest_only_events;
  // The id of the menu item (the tray's) that quits, as the window's close does; empty: none.
  std::string quit_menu_item;
};

// The origin every page of the app is served from.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// True for "major.minor.patch" with optional pre-release/build parts, as semantic versions are written.
bool is_semver(const std::string& version);

}  // namespace shell
