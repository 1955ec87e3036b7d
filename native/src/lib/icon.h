// The app's icon: a coral disc with a light ring, drawn at any size rather than stored as
// pixels. The 32 x 32 one is the windows' and the tray's icon; the build draws the others.
#pragma once

#include "shell/core/config.h"

namespace app {

shell::Icon draw_app_icon(int size);

}  // namespace app
