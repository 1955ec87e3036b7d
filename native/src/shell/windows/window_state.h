// What the shell keeps of a window's state beyond GTK's own, so it can say it to the window
// manager again. Main thread.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace shell {

// Holds a window at one size that the user cannot change (size hints with equal minimum and
// maximum), or changes that size.
void set_fixed_size(GtkWindow* window, int width, int height);
// Whether set_fixed_size holds the window.
bool has_fixed_size(GtkWindow* window);
// Keeps a window above the others, or no longer, and remembers which for keep_window_state.
void set_keep_above(GtkWindow* window, bool above);
bool keeps_above(GtkWindow* window);
// Says the window's keep-above and taskbar and pager hints to the window manager again, once the
// window is mapped. A window hidden and at once shown again can lose them: the window manager,
// when it gets to the hide, clears the state that GTK had already written for the new showing.
void keep_window_state(GtkWindow* window);

}  // namespace shell
