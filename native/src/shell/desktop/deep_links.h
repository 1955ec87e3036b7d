// Links the program is asked to open: the one a launch carries, and the current one that the
// page can ask for.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace shell::desktop {

// The link a launch carries: exactly one argument after the program path, valid UTF-8 without
// control characters, that parses as an absolute URL whose scheme, written at its very start, is
// one of `schemes` (any letter case). The argument is returned as given.
std::optional<std::string> link_from_args(const std::vector<std::string>& args,
                                          const std::vector<std::string>& schemes);

// The current link, shared by the start-up and the hand-over of a later launch. Any thread.
class DeepLinks {
 public:
  void set_current(std::string url);
  std::optional<std::string> current() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> current_;
};

}  // namespace shell::desktop
