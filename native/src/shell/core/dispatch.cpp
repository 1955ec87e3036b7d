#include "shell/core/dispatch.h"

#include <cstdio>
#include <exception>

#include "shell/core/text.h"

namespace shell {

void Dispatcher::dispatch(Invoke& call, ShellHost& host) const {
  std::string failure;
  try {
    if (!route(call, host)) call.responder.reject("command " + call.command + " not found");
    return;
  } catch (const nlohmann::json::exception& e) {
    // A JSON error here is an argument of the wrong type or shape that a handler read unchecked.
    failure = "invalid arguments for command `" + call.command + "`: " + e.what();
  } catch (const std::exception& e) {
    failure = "command `" + call.command + "` failed: " + e.what();
  } catch (...) {
    failure = "command `" + call.command + "` failed";
  }
  std::fprintf(stderr, "[shell] %s\n", failure.c_str());
  // A handler that answered before it threw keeps that answer; the first answer wins.
  call.responder.reject(failure);
}

bool Dispatcher::route(Invoke& call, ShellHost& host) const {
  const std::string& name = call.command;
  if (!starts_with(name, "plugin:")) return commands_ && commands_(call, host.app());
  const auto bar = name.find('|');
  if (bar == std::string::npos) return false;
  if (!permissions_.allowed(name, call.window)) {
    call.responder.reject(name + " not allowed on window \"" + call.window + "\"");
    return true;
  }
  // Every plugin command takes its arguments as one object (or raw bytes).
  if (const Json* args = call.json(); args && !args->is_object()) {
    call.responder.reject(call.arg_error("arguments", "the arguments are not a JSON object"));
    return true;
  }
  const std::string plugin = name.substr(7, bar - 7);
  const std::string cmd = name.substr(bar + 1);
  for (Plugin* p : plugins_) {
    if (p->name() == plugin && p->handle(cmd, call, host)) return true;
  }
  return false;
}

}  // namespace shell
