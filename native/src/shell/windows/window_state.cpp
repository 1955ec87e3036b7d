#include "shell/windows/window_state.h"

#include <gtk/gtk.h>

namespace shell {

void set_fixed_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  g_object_set_data(G_OBJECT(window), "vev-fixed-size", GINT_TO_POINTER(1));
}

bool has_fixed_size(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), "vev-fixed-size") != nullptr; }

void set_keep_above(GtkWindow* window, bool above) {
  g_object_set_data(G_OBJECT(window), "vev-keep-above", GINT_TO_POINTER(above ? 1 : 0));
  gtk_window_set_keep_above(window, above);
}

bool keeps_above(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), "vev-keep-above") != nullptr; }

void keep_window_state(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gw) return;
  // On a mapped window each of these is a request to the window manager, which it takes in
  // order after it has dealt with the earlier hide.
  if (keeps_above(window)) gdk_window_set_keep_above(gw, TRUE);
  if (gtk_window_get_skip_taskbar_hint(window)) gdk_window_set_skip_taskbar_hint(gw, TRUE);
  if (gtk_window_get_skip_pager_hint(window)) gdk_window_set_skip_pager_hint(gw, TRUE);
}

}  // namespace shell
