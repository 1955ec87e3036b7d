// Which display system the windows run on. The floater must stay above the meeting's window,
// out of the taskbar and where it was put; GTK 3 does all three on X11 only (its Wayland backend
// ignores them), so on a Wayland desktop the windows go through its X server (XWayland).
#pragma once

namespace app {

// Puts GTK's X11 backend first, the others after it for a desktop with no X server; a backend
// the user's environment names (GDK_BACKEND) is left as it is. Call before GTK starts.
void prefer_x11_backend();

// Once GTK runs: when the windows ended up on Wayland, says on standard error what the floater
// cannot do there.
void note_display_limits();

}  // namespace app
