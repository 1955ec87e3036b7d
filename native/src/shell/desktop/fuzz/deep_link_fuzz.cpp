// libFuzzer target for the launch arguments a link opens the program with. The argument comes
// from whatever page or program opened the link, so any bytes are possible.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/desktop/deep_links.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string arg(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> schemes{"vevuriviru", "zivadazizu"};
  auto link = shell::desktop::link_from_args({"/usr/bin/vevuriviru", arg}, schemes);
  if (link) {
    // Returned as given, and only when it names one of our schemes before the first colon.
    check(*link == arg);
    const auto colon = arg.find(':');
    check(colon != std::string::npos);
    std::string scheme = arg.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    check(scheme == schemes[0] || scheme == schemes[1]);
  }
  // Any other argument count is never a link.
  check(!shell::desktop::link_from_args({"/usr/bin/vevuriviru"}, schemes));
  check(!shell::desktop::link_from_args({"/usr/bin/vevuriviru", arg, arg}, schemes));
  return 0;
}
