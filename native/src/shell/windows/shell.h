// The desktop shell: GTK 3 windows with WebKitGTK views that show the embedded front end,
// the page-to-native call transport, channels, events and plugins. Assembled with a Builder in
// a fixed order, then run on the main thread until the process ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/app.h"
#include "shell/core/config.h"
#include "shell/core/permissions.h"
#include "shell/core/plugin.h"

namespace shell {

// Start-up failures are fatal: the message goes to standard error and the process ends with 101.
[[noreturn]] void fatal(const std::string& message);

struct Context {
  AppConfig config;
  Permissions permissions;
};

struct RunOptions {
  std::vector<std::string> args;  // argv, program path first
  bool automation = false;       // WebDriver may drive the windows (test builds only)
};

class Builder {
 public:
  using InvokeHandler = std::function<bool(Invoke&, const AppHandle&)>;
  using SetupHook = std::function<Expected<void>(ShellHost&)>;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    states_.push_back([state](StateRegistry& r) {
      if (!r.manage<T>(state)) fatal("state managed twice: a type may be registered only once");
    });
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  // Builds the shell from `context` and runs the event loop. Never returns.
  [[noreturn]] void run(Context context, RunOptions options);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::function<void(StateRegistry&)>> states_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
};

}  // namespace shell
