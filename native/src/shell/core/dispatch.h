// Routes a page call to the plugin or command that answers it. Whatever a handler throws (a
// wrongly typed argument read without a check, a failed allocation) ends as a rejected call with
// a clear text, never as the end of the process.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/core/plugin.h"

namespace shell {

class Dispatcher {
 public:
  // The app's own commands (those without "plugin:"); false when there is no such command.
  using CommandHandler = std::function<bool(Invoke&, const AppHandle&)>;

  Dispatcher(const Permissions& permissions, std::vector<Plugin*> plugins, CommandHandler commands)
      : permissions_(permissions), plugins_(std::move(plugins)), commands_(std::move(commands)) {}

  // "plugin:<name>|<command>" goes to the first plugin of that name that handles it, when the
  // calling window is granted it; anything else to the command handler. Main thread.
  void dispatch(Invoke& call, ShellHost& host) const;

 private:
  bool route(Invoke& call, ShellHost& host) const;

  const Permissions& permissions_;
  std::vector<Plugin*> plugins_;
  CommandHandler commands_;
};

}  // namespace shell
