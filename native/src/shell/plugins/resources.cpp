// resources: closes what a page holds open by id (open files, requests in flight). An id this
// table does not hold goes on to the tray's resources (images, menus, tray icons).
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

class ResourcesPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd != "close") return false;
    auto rid = rid_arg(call);
    if (!rid) return false;
    if (!host.app().core().resources.close(*rid, call.window)) return false;
    call.responder.resolve(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> resources() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace shell::plugins
