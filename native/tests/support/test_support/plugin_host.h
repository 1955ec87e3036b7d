// A shell host without a display, for driving plugins in tests: both windows' labels, the
// permissions under test, a private app core, and calls that wait for their answers.
#pragma once

#include <glib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "shell/core/plugin.h"
#include "test_support/calls.h"
#include "test_support/temp.h"

namespace testing_support {

class FakeHost final : public shell::ShellHost {
 public:
  explicit FakeHost(shell::Permissions permissions = {}) : permissions_(std::move(permissions)) {
    config_.identity = {"VevurIviru", "1.0.2", "com.example.plugin-test", "Tests", "plugin-test"};
  }
  // A task may still hold the app for a moment after it answered; the run time must not end on
  // one of its own threads.
  ~FakeHost() override {
    for (int i = 0; i < 500 && core_.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const shell::AppConfig& config() const override { return config_; }
  shell::AppConfig& mutable_config() { return config_; }
  const shell::Permissions& permissions() const override { return permissions_; }
  shell::Permissions& mutable_permissions() { return permissions_; }
  shell::AppHandle app() const override { return shell::AppHandle(core_); }
  std::vector<std::string> window_labels() const override { return {"main", "floater"}; }
  GtkWindow* gtk_window(std::string_view) const override { return nullptr; }
  WebKitWebView* web_view(std::string_view) const override { return nullptr; }
  bool page_listens(std::string_view, std::string_view) const override { return false; }
  void page_listen(std::string_view, const std::string&, bool) override {}
  void emit(const shell::EventTarget&, const std::string&, const shell::Json&, const std::string&) override {}
  void request_exit(int) override {}
  void request_restart() override {}
  void run_on_main(std::function<void()> fn) override { fn(); }
  const std::vector<std::string>& args() const override { return args_; }

  // A stand-in for the page helper: gets what hand_over_file gets (and must close `fd` and call
  // `done`). Without one, nothing can be handed over here, as without a web engine.
  std::function<void(shell::FileDirection, int fd, std::uint64_t id, std::function<void(std::string)> done)> page_helper;
  void hand_over_file(std::string_view label, shell::FileDirection direction, int fd, std::uint64_t id,
                      std::function<void(std::string)> done) override {
    if (page_helper) {
      page_helper(direction, fd, id, std::move(done));
    } else {
      ShellHost::hand_over_file(label, direction, fd, id, std::move(done));
    }
  }
  // Whether the calling page is still the one shown, for every call (empty: always).
  std::function<bool()> page_current;

  // Calls `plugin` as the page of `window` would and waits for the answer.
  AnswerRecorder::Answer call(shell::Plugin& plugin, const std::string& cmd, shell::Payload body = shell::Json::object(),
                              std::string window = "main", shell::Headers headers = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const std::string command = "plugin:" + std::string(plugin.name()) + "|" + cmd;
    return testing_support::call([&](shell::Invoke& inv) { return plugin.handle(cmd, inv, *this); },
                                 Call{command, std::move(body), std::move(headers), std::move(window), nullptr, page_current},
                                 timeout);
  }

 private:
  shell::AppConfig config_;
  shell::Permissions permissions_;
  std::shared_ptr<shell::AppCore> core_ = std::make_shared<shell::AppCore>("com.example.plugin-test", 2);
  std::vector<std::string> args_{"test"};
};

// A private home with the usual user folders, set as HOME and the XDG folders for as long as
// it lives, and removed afterwards.
class TempHome {
 public:
  TempHome() : root_("vev-home"), home_(root_.path() / "home") {
    for (const char* d : {"Downloads", "Desktop", "Documents", "Music"}) std::filesystem::create_directories(home_ / d);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ / ".local/state").c_str(), 1);
    g_reload_user_special_dirs_cache();
  }
  const std::filesystem::path& root() const { return root_.path(); }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path downloads() const { return home_ / "Downloads"; }

 private:
  TempDir root_;
  std::filesystem::path home_;
};

inline shell::Bytes to_bytes(const std::string& s) { return shell::Bytes(s.begin(), s.end()); }

// As the page sends paths and requests in headers.
inline std::string percent_encoded(const std::string& s) {
  char* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

}  // namespace testing_support
