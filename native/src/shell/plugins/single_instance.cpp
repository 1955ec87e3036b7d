// single-instance and deep-link: one running copy per user. A second launch hands its working
// directory and arguments to the running copy and exits with code 0 before any window exists;
// the running copy turns a launch that carries exactly one link of our schemes into the current
// link and tells every page with "deep-link://new-url".
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "shell/desktop/single_instance.h"
#include "shell/plugins/desktop.h"

namespace shell::plugins {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNewUrlEvent = "deep-link://new-url";

// WebDriver starts test builds with an extra flag before the real arguments.
std::vector<std::string> launch_args(std::vector<std::string> args) {
#ifdef VEV_TEST_HOOKS
  if (!args.empty()) args.erase(std::remove(std::next(args.begin()), args.end(), "--automation"), args.end());
#endif
  return args;
}

std::atomic<bool> holds_lock{false};

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(std::shared_ptr<desktop::DeepLinks> links) : links_(std::move(links)) {}
  std::string_view name() const override { return "single-instance"; }

  Expected<void> setup(ShellHost& host) override {
    // XDG_RUNTIME_DIR, else the user's cache folder (GLib's fallback).
    auto dir = desktop::private_dir(g_get_user_runtime_dir(), host.config().identity.identifier);
    if (!dir) return without_check(dir.error());
    auto lock = desktop::InstanceLock::acquire(*dir / "instance.lock");
    if (!lock) return without_check(lock.error());
    const auto socket = *dir / "instance.sock";
    if (!lock->first) {
      const desktop::Handover h{desktop::current_dir_utf8(), host.args()};
      const auto sent = desktop::send_handover(socket, h, 3s);
      if (sent == desktop::SendResult::Delivered || sent == desktop::SendResult::Unanswered) {
        // Nothing else is set up yet and no window exists: leave quietly.
        std::fflush(nullptr);
        std::_Exit(0);
      }
      std::fprintf(stderr, "[single-instance] a running copy holds the lock but %s; starting as a full copy\n",
                   sent == desktop::SendResult::WrongPeer ? "its socket belongs to another user" : "does not answer");
      return {};
    }
    lock_ = std::move(lock->second);
    holds_lock.store(true);
    auto server = desktop::HandoverServer::start(
        socket, [this, &host](desktop::Handover h) { on_handover(host, std::move(h)); }, ::geteuid());
    if (!server) return without_check(server.error());
    server_ = std::move(*server);
    return {};
  }

  void on_exit() override {
    if (server_) server_->close();
  }

 private:
  Expected<void> without_check(const std::string& why) {
    std::fprintf(stderr, "[single-instance] %s; running without the one-copy check\n", why.c_str());
    return {};
  }

  void on_handover(ShellHost& host, desktop::Handover h) {
    if (auto link = desktop::link_from_args(launch_args(std::move(h.args)), host.config().deep_link_schemes)) {
      links_->set_current(*link);
      host.emit(EventTarget::all(), kNewUrlEvent, Json::array({*link}), "");
    }
    // The native side neither shows nor focuses a window on a second launch: the page decides.
  }

  std::shared_ptr<desktop::DeepLinks> links_;
  std::unique_ptr<desktop::InstanceLock> lock_;
  std::unique_ptr<desktop::HandoverServer> server_;
};

class DeepLinkPlugin final : public Plugin {
 public:
  explicit DeepLinkPlugin(std::shared_ptr<desktop::DeepLinks> links) : links_(std::move(links)) {}
  std::string_view name() const override { return "deep-link"; }

  Expected<void> setup(ShellHost& host) override {
    if (auto link = desktop::link_from_args(launch_args(host.args()), host.config().deep_link_schemes)) {
      links_->set_current(*link);
    }
    return {};
  }

  bool handle(const std::string& cmd, Invoke& call, ShellHost&) override {
    if (cmd != "get_current") return false;
    auto link = links_->current();
    call.responder.resolve(link ? Json::array({*link}) : Json());
    return true;
  }

 private:
  std::shared_ptr<desktop::DeepLinks> links_;
};

}  // namespace

bool only_running_copy() { return holds_lock.load(); }

std::unique_ptr<Plugin> single_instance(std::shared_ptr<desktop::DeepLinks> links) {
  return std::make_unique<SingleInstancePlugin>(std::move(links));
}
std::unique_ptr<Plugin> deep_link(std::shared_ptr<desktop::DeepLinks> links) {
  return std::make_unique<DeepLinkPlugin>(std::move(links));
}

}  // namespace shell::plugins
