// Small ASCII text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Changes only the bytes A to Z; digits, punctuation and the bytes of non-ASCII UTF-8 text come
// back as they are, whatever the locale.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// substr stops at the end of a shorter s, so "ab" tested against "abc" compares unequal.
inline bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace base
