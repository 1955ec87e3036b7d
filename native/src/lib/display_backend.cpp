/*
 * Steers GTK towards X11 before it opens a display and, once one is open, reports on standard
 * error if it turned out to be Wayland.
 */
#include "lib/display_backend.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

bool backend_named() {
  const char* named = std::getenv("GDK_BACKEND");
  // An empty GDK_BACKEND counts as unset.
  return named && *named;
}

}  // namespace

void prefer_x11_backend() {
  if (!backend_named()) gdk_set_allowed_backends("x11,*");
}

void note_display_limits() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  // With no display open there is nothing to report.
  if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  std::fprintf(stderr,
               "[shell] the windows run on Wayland (%s): there the floating widget cannot be kept above other "
               "windows, kept out of the taskbar or placed, so it may go behind the window in front\n",
               backend_named() ? "as GDK_BACKEND asks" : "no X server could be reached");
#endif
}

}  // namespace app
