// Commands that exist only in test builds, so the end-to-end suite can check the transport:
// an echo of a call's body and headers, channel senders driven from the page, answers for the
// file and message dialogs, and a page whose process stops answering.
#pragma once

#include <memory>

#include "shell/core/config.h"
#include "shell/core/permissions.h"
#include "shell/core/plugin.h"
#include "shell/plugins/plugins.h"

namespace app {

std::unique_ptr<shell::Plugin> test_hooks_plugin(std::shared_ptr<shell::plugins::DialogAnswers> dialog_answers);
void grant_test_hooks(shell::Permissions& permissions);
// Test builds take the update server and key from VEVURIVIRU_TEST_UPDATE_BASE_URL and
// VEVURIVIRU_TEST_UPDATER_PUBKEY when set, so a test can sign updates with a key of its own.
void test_updater_settings(shell::UpdaterSettings& updater);

}  // namespace app
