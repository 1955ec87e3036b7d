// Running work on the GTK thread from any thread.
#pragma once

#include <glib.h>

#include <functional>

namespace shell {

// Runs `fn` on the GTK thread, in the order posted.
inline void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace shell
