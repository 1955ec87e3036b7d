// Images the page makes for the tray: resources of the one table, owned by the window that made
// them.
#pragma once

#include <memory>

#include "shell/core/plugin.h"
#include "shell/core/resources.h"
#include "shell/desktop/status_notifier.h"

namespace shell::plugins {

struct ImageResource final : Resource {
  explicit ImageResource(std::shared_ptr<const desktop::TrayImage> i) : image(std::move(i)) {}
  std::shared_ptr<const desktop::TrayImage> image;
};

// {rgba: [bytes], width, height}, as the page sends pixels.
Expected<std::shared_ptr<const desktop::TrayImage>> image_from_json(const Json& j);

// An icon argument: null (none), the id of an image of the calling window, or pixels.
Expected<std::shared_ptr<const desktop::TrayImage>> icon_arg(const Json& v, const ResourceTable& table,
                                                             std::string_view window);

// "plugin:image|…": new, from_bytes, rgba, size.
std::unique_ptr<Plugin> image();

}  // namespace shell::plugins
