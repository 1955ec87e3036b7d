// Commands that exist only in test builds, so the end-to-end suite can check the transport:
// an echo of a call's body and headers, and channel senders driven from the page.
#pragma once

#include <memory>

#include "shell/permissions.h"
#include "shell/plugin.h"

namespace app {

std::unique_ptr<shell::Plugin> test_hooks_plugin();
void grant_test_hooks(shell::Permissions& permissions);

}  // namespace app
