// Writes the app's icon as PNG files in the sizes desktops use: make_icons <folder>.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/icon.h"

// Draws the icon afresh at each listed size, wraps its pixels in a pixbuf and saves that as PNG,
// stopping with 1 at the first failed save and with 2 on wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::pair<int, const char*> sizes[] = {{16, "16x16.png"},   {32, "32x32.png"},   {48, "48x48.png"},
                                               {64, "64x64.png"},   {128, "128x128.png"}, {256, "128x128@2x.png"}};
  for (const auto& [size, name] : sizes) {
    const shell::Icon icon = app::draw_app_icon(size);
    // The pixbuf borrows the pixels without copying, so `icon` must outlive it. A row is four
    // bytes per pixel: 64 for size 16.
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                             nullptr, nullptr);
    GError* err = nullptr;
    const std::string path = (dir / name).string();
    if (!gdk_pixbuf_save(pb, path.c_str(), "png", &err, nullptr)) {
      std::fprintf(stderr, "make_icons: %s: %s\n", path.c_str(), err->message);
      return 1;
    }
    g_object_unref(pb);
  }
  return 0;
}
