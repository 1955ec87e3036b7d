#include "shell/desktop/desktop_entry.h"

namespace shell::desktop {

std::string exec_argument(std::string_view path) {
  // Reserved characters force quoting; inside quotes, ", `, $ and \ are escaped with "\". The
  // whole value is then an escaped string, so each "\" is written twice, and "%" is a field code.
  bool quote = path.empty();
  for (char c : path) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) quote = true;
  }
  std::string arg;
  if (quote) arg.push_back('"');
  for (char c : path) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg.push_back('\\');
    if (c == '%') arg.push_back('%');
    arg.push_back(c);
  }
  if (quote) arg.push_back('"');
  std::string out;
  for (char c : arg) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string autostart_entry(std::string_view name, std::string_view exe) {
  std::string out = "[Desktop Entry]\nType=Application\nName=";
  out += name;
  out += "\nExec=";
  out += exec_argument(exe);
  out += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

}  // namespace shell::desktop
