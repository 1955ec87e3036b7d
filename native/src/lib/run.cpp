#include "lib/run.h"

#include <pthread.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lib/commands.h"
#include "lib/config.h"
#include "lib/display_backend.h"
#include "lib/page_config.h"
#include "offline_whisper/offline_whisper.h"
#include "shell/files/files.h"
#include "shell/plugins/desktop.h"
#include "shell/plugins/plugins.h"
#include "shell/windows/shell.h"
#include "system_audio/system_audio.h"
#ifdef VEV_TEST_HOOKS
#include "lib/test_hooks.h"
#endif

namespace app {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<shell::Context> context;
  bool failed = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    shell::Context ctx{build_config(), build_permissions()};
    ctx.config.page_config = page_config();
    ctx.config.content_security_policy = content_security_policy(ctx.config.page_config);
    // The recorder's state, sent to the floating widget: only the newest matters.
    ctx.config.latest_only_events = {"recording://state"};
#ifdef VEV_TEST_HOOKS
    grant_test_hooks(ctx.permissions);
    test_updater_settings(ctx.config.updater);
#endif
    job->context.emplace(std::move(ctx));
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// The configuration is built on a thread with an 8 MiB stack; the caller waits for it.
shell::Context context_on_own_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) shell::fatal("the generated application context panicked during creation");
  return std::move(*job.context);
}

// The folder under Downloads that holds every recording kept on this device (the page names it
// the same).
constexpr const char* kRecordingsFolder = "VevurIviru";

// A write killed half-way leaves its temporary beside the file it was to replace, up to a whole
// recording's WAV: at start-up those under the recordings folder that are older than this
// process go. Only the one running copy does it (a second launch hands over and leaves during
// set-up, before this), and off the GTK thread, since the folder may hold many recordings.
void sweep_recordings_leftovers(const shell::ShellHost& host, timespec started) {
  if (!shell::plugins::only_running_copy()) return;
  auto downloads = host.app().path().download_dir();
  if (!downloads) return;
  std::thread([root = *downloads / kRecordingsFolder, started] {
    if (const std::size_t n = shell::sweep_stray_temporaries(root, started); n > 0) {
      std::fprintf(stderr, "[files] removed %zu temporary file(s) that interrupted writes left in the recordings folder\n", n);
    }
  }).detach();
}

}  // namespace

void run(int argc, char** argv) {
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  shell::RunOptions options;
  for (int i = 0; i < argc; ++i) options.args.emplace_back(argv[i]);
#ifdef VEV_TEST_HOOKS
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#endif

  // In test builds the suite answers file and message dialogs in place of a person.
  std::shared_ptr<shell::plugins::DialogAnswers> dialog_answers;
#ifdef VEV_TEST_HOOKS
  dialog_answers = std::make_shared<shell::plugins::DialogAnswers>();
#endif

  shell::Builder builder;
  // The plugins, in the order they are set up. Single instance comes first so that a second
  // copy hands over and leaves before anything else starts.
  // A later launch's link reaches deep-link handling through the one-copy hand-over.
  auto links = std::make_shared<shell::desktop::DeepLinks>();
  builder.plugin(shell::plugins::single_instance(links))
      .plugin(shell::plugins::deep_link(links))
      .plugin(shell::plugins::fs())
      .plugin(shell::plugins::dialog(dialog_answers))
      .plugin(shell::plugins::http())
      .plugin(shell::plugins::process())
      .plugin(shell::plugins::autostart())
      .plugin(shell::plugins::notification())
      .plugin(shell::plugins::updater())
      .plugin(shell::plugins::store())
      .plugin(shell::plugins::opener())
      .plugin(shell::plugins::credentials());
#ifdef VEV_TEST_HOOKS
  builder.plugin(test_hooks_plugin(dialog_answers));
#endif

  builder.manage(std::make_shared<offline_whisper::OfflineWhisper>());
  builder.manage(std::make_shared<system_audio::SystemAudioState>());
  builder.invoke_handler([](shell::Invoke& call, const shell::AppHandle& app) {
    return invoke_handler(call, app, NativeServices::real());
  });
  builder.setup([started](shell::ShellHost& host) -> shell::Expected<void> {
    note_display_limits();
    sweep_recordings_leftovers(host, started);
    return {};
  });

  prefer_x11_backend();
  builder.run(context_on_own_thread(), std::move(options));
}

}  // namespace app
