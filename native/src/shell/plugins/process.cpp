// process: the page's exit (the quit flow ends the app with code 0) and restart.
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

// Passes the page's exit and restart requests on to the host, and supplies the placeholder plugin,
// which has a name but no command handling of its own. Both requests are answered before the host
// is asked to act.
class SlotPlugin final : public Plugin {
 public:
  explicit SlotPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  // Owned here because name() returns a view into it, valid only while the plugin lives.
  std::string name_;
};

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd == "exit") {
      if (auto wrong = wrong_type(call, {{"code", ArgType::integer}})) {
        call.responder.reject(*wrong);
        return true;
      }
      int code = 0;
      // A missing code leaves the 0 set above.
      if (const Json* j = call.json(); j && j->is_object() && j->contains("code") && (*j)["code"].is_number_integer()) {
        code = (*j)["code"].get<int>();
      }
      // Answered first, since the page may be gone once the exit is under way.
      call.responder.resolve(nullptr);
      host.request_exit(code);
      return true;
    }
    if (cmd == "restart") {
      call.responder.resolve(nullptr);
      host.request_restart();
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> slot(std::string name) { return std::make_unique<SlotPlugin>(std::move(name)); }
std::unique_ptr<Plugin> process() { return std::make_unique<ProcessPlugin>(); }

}  // namespace shell::plugins
