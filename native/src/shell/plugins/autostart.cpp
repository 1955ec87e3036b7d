// autostart: launch at login through the user's autostart folder
// ($XDG_CONFIG_HOME/autostart/<product name>.desktop), starting the program with no arguments.
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "shell/desktop/desktop_entry.h"
#include "shell/plugins/desktop.h"

namespace shell::plugins {
namespace {

// Launch at login is nothing more than the presence of one desktop entry file: enabling writes it,
// disabling deletes it, and the query looks for it on disk. No state is cached, so a change made
// outside the program shows at the next call. The file is named by the product name, so renaming
// the product loses track of an entry written before.
std::filesystem::path entry_path(const ShellHost& host) {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (host.config().identity.product_name + ".desktop");
}

// An empty string means the link could not be read; the error code overload keeps that from
// throwing.
std::string own_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

class AutostartPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "autostart"; }

  // False means an unknown command with the responder untouched; true means it was answered, even
  // by a rejection.
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    const auto path = entry_path(host);
    if (cmd == "is_enabled") {
      // The comparison turns GLib's int-sized gboolean into a real bool for the answer.
      call.responder.resolve(g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) != 0);
    } else if (cmd == "enable") {
      const std::string exe = own_executable();
      if (exe.empty()) {
        call.responder.reject("could not enable launch at login: the program's own path is unknown");
        return true;
      }
      std::error_code ec;
      // A failure here is not checked, since the write below then fails and reports it.
      std::filesystem::create_directories(path.parent_path(), ec);
      const std::string text = desktop::autostart_entry(host.config().identity.product_name, exe);
      GError* err = nullptr;
      // Written to a temporary file and renamed, so a crash never leaves half an entry.
      if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                    G_FILE_SET_CONTENTS_CONSISTENT, 0644, &err)) {
        call.responder.reject(std::string("could not enable launch at login: ") + err->message);
        g_error_free(err);
        return true;
      }
      call.responder.resolve(nullptr);
    } else if (cmd == "disable") {
      // A missing file counts as success, so disabling twice resolves both times.
      if (g_unlink(path.c_str()) != 0 && errno != ENOENT) {
        call.responder.reject(std::string("could not disable launch at login: ") + std::strerror(errno));
        return true;
      }
      call.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> autostart() { return std::make_unique<AutostartPlugin>(); }

}  // namespace shell::plugins
