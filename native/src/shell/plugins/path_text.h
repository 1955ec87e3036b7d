// Path texts joined and taken apart the POSIX way, as the path plugin answers the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::plugins {

std::string normalize_path(std::string_view path);           // "a//b/./c/.." -> "a/b"
std::string join_paths(const std::vector<std::string>& parts);  // joined with "/", then normalised
std::string dirname_of(std::string_view path);
std::string basename_of(std::string_view path);
std::string extname_of(std::string_view path);

}  // namespace shell::plugins
