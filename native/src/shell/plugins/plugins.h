// The app's plugins, one factory each. Registered by the app's start-up in its fixed order.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/core/plugin.h"

namespace shell::plugins {

// A plugin slot whose commands are not provided on this platform yet: it keeps its place in the
// set-up order and answers none of its commands.
std::unique_ptr<Plugin> slot(std::string name);

std::unique_ptr<Plugin> process();
std::unique_ptr<Plugin> fs();
std::unique_ptr<Plugin> http();
std::unique_ptr<Plugin> store();
std::unique_ptr<Plugin> opener();
std::unique_ptr<Plugin> path();
std::unique_ptr<Plugin> credentials();
// "plugin:resources|close": one of the shell's own services (open files, requests in flight).
std::unique_ptr<Plugin> resources();

// Answers that stand in for a person at the file and message dialogs (test builds only: the
// test suite queues them). Each dialog takes the oldest answer and records what it was asked.
class DialogAnswers {
 public:
  // A path, a list of paths, null (cancelled), or true / false for a message box.
  void push(Json answer);
  std::optional<Json> take(Json request);
  Json requests() const;

 private:
  mutable std::mutex mu_;
  std::deque<Json> answers_;
  std::vector<Json> requests_;
};

// Without `answers`, every dialog is shown to the user.
std::unique_ptr<Plugin> dialog(std::shared_ptr<DialogAnswers> answers = nullptr);

}  // namespace shell::plugins
