// Settings the page reads at start: the product server's addresses. Build settings, each
// overridable by an environment variable so tests and development runs can point the app at a
// local stand-in.
#pragma once

#include "shell/invoke.h"

namespace app {

shell::Json page_config();

}  // namespace app
