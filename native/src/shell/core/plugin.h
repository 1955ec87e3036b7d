// Plugins extend the shell with commands named "plugin:<name>|<command>". They are registered
// in a fixed order, set up in that order when the shell is built, and told before the process
// ends so they can flush what they hold.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app.h"
#include "shell/core/config.h"
#include "shell/core/invoke.h"
#include "shell/core/permissions.h"
#include "shell/core/result.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// What the shell offers plugins beyond the app handle. Main thread only, unless noted.
// Which way a whole file moves between the host and a page (ShellHost::hand_over_file).
enum class FileDirection { to_page, from_page };

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual const AppConfig& config() const = 0;
  // The window grants and the scopes (HTTP allow-list, opener, file system) commands check.
  virtual const Permissions& permissions() const = 0;
  virtual AppHandle app() const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual GtkWindow* gtk_window(std::string_view label) const = 0;  // nullptr when there is none
  virtual WebKitWebView* web_view(std::string_view label) const = 0;
  // Whether the page now shown in that window listens to the event.
  virtual bool page_listens(std::string_view label, std::string_view event) const = 0;
  // Records that the page now shown in that window starts (on) or stops listening to an event.
  virtual void page_listen(std::string_view label, const std::string& event, bool on) = 0;
  // Emits as if from `source` (a window label; empty for the native side). Any thread.
  virtual void emit(const EventTarget& target, const std::string& event, const Json& payload,
                    const std::string& source) = 0;
  // Flushes every plugin and ends the process with `code`. Any thread.
  virtual void request_exit(int code) = 0;
  // Flushes every plugin and starts the program again with the same arguments. Any thread.
  virtual void request_restart() = 0;
  // Runs `fn` on the GTK thread. Any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Moves a whole file between the page shown in `label` and `fd` (taken) through the page helper
  // in the page's process: to_page, it reads the file into one ArrayBuffer that the page gets
  // under `id`; from_page, it writes the bytes the page offers under `id` into the file. `done`
  // gets an empty text once that is done, else why not (no helper, no such window); the caller
  // then moves the bytes through the call. Main thread.
  virtual void hand_over_file(std::string_view label, FileDirection direction, int fd, std::uint64_t id,
                              std::function<void(std::string)> done) {
    (void)label;
    (void)direction;
    (void)id;
    ::close(fd);
    done("files cannot be handed over here");
  }
  // The command-line arguments the program was started with, program path first.
  virtual const std::vector<std::string>& args() const = 0;
  // The page in `label` has shown its first screen: the pages held back until the first window's
  // page did so load now (WindowConfig::load_after_first_screen). Main thread.
  virtual void first_screen_shown(std::string_view label) { (void)label; }
  // The user asked to quit through the page in `label` (a menu item that quits), and the page was
  // told: the host ends the app itself when that page cannot run its quit flow. Main thread.
  virtual void quit_requested(std::string_view label) { (void)label; }
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The name in "plugin:<name>|<command>".
  virtual std::string_view name() const = 0;
  // Runs once, in registration order, while the shell is built (before any window exists).
  // An error is fatal to start-up.
  virtual Expected<void> setup(ShellHost& host) {
    (void)host;
    return {};
  }
  // Runs after every window was created on the first turn of the loop.
  virtual void windows_created(ShellHost& host) { (void)host; }
  // Handles one command (the part after "|"), already allowed for the calling window. Called on
  // the GTK thread; long work goes to the run time. False when the plugin has no such command.
  virtual bool handle(const std::string& command, Invoke& call, ShellHost& host) {
    (void)command;
    (void)call;
    (void)host;
    return false;
  }
  // Called on the GTK thread before the process ends.
  virtual void on_exit() {}
};

}  // namespace shell
