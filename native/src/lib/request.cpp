/*
 * Turns loosely typed call data into plain bytes and text, skipping array elements that do not fit
 * but refusing a whole header for one bad character.
 */
#include "lib/request.h"

#include "shell/core/invoke.h"

namespace app {

using shell::Json;

shell::Bytes json_body_bytes(const Json& array) {
  shell::Bytes out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const auto& element : array) {
    if (element.is_number_unsigned()) {
      // Keeps only the low byte, so 300 gives 44.
      out.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>() & 0xFF));
    } else if (element.is_number_integer() && element.get<std::int64_t>() >= 0) {
      // A JSON number made from a signed C++ integer is not marked unsigned even when positive,
      // hence this second branch.
      out.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>() & 0xFF));
    }
  }
  return out;
}

std::optional<std::string> header_string(const shell::Headers& headers, std::string_view name) {
  const std::string* raw = shell::find_header(headers, name);
  if (!raw) return std::nullopt;
  for (unsigned char c : *raw) {
    if (!((c >= 0x21 && c <= 0x7E) || c == ' ' || c == '\t')) return std::nullopt;
  }
  const auto first = raw->find_first_not_of(" \t");
  // A value of blanks alone counts as missing.
  if (first == std::string::npos) return std::nullopt;
  const auto last = raw->find_last_not_of(" \t");
  return raw->substr(first, last - first + 1);
}

}  // namespace app
