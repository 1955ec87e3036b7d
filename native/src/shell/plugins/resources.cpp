// resources: closes what a page holds open by id (open files, requests in flight, tray icons,
// menus and images). What is already gone, or another window's, is no such resource.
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
    if (!rid) {
      call.responder.reject(rid.error());
      return true;
    }
    if (!host.app().core().resources.close(*rid, call.window)) {
      call.responder.reject("no such resource");
      return true;
    }
    call.responder.resolve(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> resources() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace shell::plugins
