/*
 * Turns pixel lists or encoded image bytes into RGBA images and keeps them as resources of the
 * calling window. Both ways in end in the same form, four bytes a pixel with no gap between rows,
 * which is what the "rgba" command answers. The images are shared as pointers to const, so a
 * resource and whoever takes its image through icon_arg use the same pixels without a copy.
 */
#include "shell/plugins/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/plugins/support.h"

namespace shell::plugins {

using desktop::TrayImage;

Expected<std::shared_ptr<const TrayImage>> image_from_json(const Json& j) {
  if (!j.is_object() || !j.contains("rgba") || !j["rgba"].is_array() || !j.contains("width") || !j.contains("height") ||
      !j["width"].is_number_integer() || !j["height"].is_number_integer()) {
    return Error{"an image needs rgba, width and height"};
  }
  const auto w = j["width"].get<std::int64_t>();
  const auto h = j["height"].get<std::int64_t>();
  // Checked before the product below: at the limit, 4096 * 4096 * 4 is 67108864, so neither the
  // multiplication nor the casts to int can overflow.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return Error{"the image size is out of range"};
  auto img = std::make_shared<TrayImage>();
  img->width = static_cast<int>(w);
  img->height = static_cast<int>(h);
  const auto& px = j["rgba"];
  // An image of 2 x 3 must bring exactly 24 numbers. This is settled before any memory is
  // reserved.
  if (px.size() != static_cast<std::size_t>(w * h * 4)) {
    return Error{"the image has " + std::to_string(px.size()) + " bytes of pixels, not width x height x 4"};
  }
  img->rgba.reserve(px.size());
  for (const auto& b : px) {
    // Negative numbers and fractions fail the unsigned test, and 256 fails the range, so the cast
    // below never cuts a value.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return Error{"the image's pixels must be bytes"};
    img->rgba.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return std::shared_ptr<const TrayImage>(std::move(img));
}

Expected<std::shared_ptr<const TrayImage>> icon_arg(const Json& v, const ResourceTable& table, std::string_view window) {
  // Null succeeds with an empty pointer, which callers must tell apart from an error.
  if (v.is_null()) return std::shared_ptr<const TrayImage>();
  if (v.is_number_unsigned()) {
    // The range is checked before narrowing; otherwise 4294967297 would become id 1 and name
    // another image.
    auto img = v.get<std::uint64_t>() <= UINT32_MAX ? table.get<ImageResource>(v.get<std::uint32_t>(), window) : nullptr;
    if (!img) return Error{"no such image"};
    return img->image;
  }
  return image_from_json(v);
}

namespace {

Expected<std::shared_ptr<const TrayImage>> image_from_encoded(const Bytes& data) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  // Closing tells the loader that the data is complete, and it can still fail on a truncated
  // image. It is reached only if the write succeeded.
  const bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &err) && gdk_pixbuf_loader_close(loader, &err);
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pb) {
    std::string text = std::string("the image cannot be read: ") + (err ? err->message : "unknown format");
    if (err) g_error_free(err);
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return Error{text};
  }
  // The loader owns `pb`, while `rgba` is a reference of our own in both branches, so one unref
  // fits either. An image without alpha gets an opaque channel; FALSE means that no colour is made
  // transparent.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  auto img = std::make_shared<TrayImage>();
  img->width = gdk_pixbuf_get_width(rgba);
  img->height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* px = gdk_pixbuf_read_pixels(rgba);
  // Rows may be padded, so each is copied by itself: with width 3 and a stride of 16, 12 bytes are
  // taken and 4 skipped.
  for (int y = 0; y < img->height; ++y) img->rgba.insert(img->rgba.end(), px + y * stride, px + y * stride + img->width * 4);
  g_object_unref(rgba);
  g_object_unref(loader);
  return std::shared_ptr<const TrayImage>(std::move(img));
}

class ImagePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "image"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    ResourceTable& table = host.app().core().resources;
    if (cmd == "new" || cmd == "from_bytes") {
      // The error stands unless a branch replaces it, so "from_bytes" without a raw body is
      // answered with it.
      Expected<std::shared_ptr<const TrayImage>> img = Error{"send the image's bytes as the body"};
      if (cmd == "new") {
        // A call without JSON passes null, which image_from_json refuses.
        img = image_from_json(call.json() ? *call.json() : Json());
      } else if (call.bytes()) {
        img = image_from_encoded(*call.bytes());
      }
      if (!img) {
        call.responder.reject(img.error());
      } else {
        call.responder.resolve(table.add(call.window, std::make_shared<ImageResource>(*img)));
      }
    } else if (cmd == "rgba" || cmd == "size") {
      auto rid = rid_arg(call);
      if (!rid) {
        call.responder.reject(rid.error());
        return true;
      }
      auto res = table.get<ImageResource>(*rid, call.window);
      if (!res) {
        call.responder.reject("no such image");
      } else if (cmd == "rgba") {
        call.responder.resolve_bytes(res->image->rgba);
      } else {
        call.responder.resolve(Json{{"width", res->image->width}, {"height", res->image->height}});
      }
    } else if (cmd == "from_path") {
      // Reading any file the page names is not something the page needs: images come as bytes.
      call.responder.reject("images are created from bytes or pixels in this program, not from a path");
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> image() { return std::make_unique<ImagePlugin>(); }

}  // namespace shell::plugins
