// Reading what a call carries besides its named arguments: a byte body sent as a JSON array, and
// one request header. Kept apart from the command table so the fuzz target can take them alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/invoke.h"

namespace app {

// The fallback reading of a transcription body sent as a JSON array of numbers: each
// non-negative integer gives its low 8 bits; every other element is skipped.
shell::Bytes json_body_bytes(const shell::Json& array);

// One request header, when its value is printable ASCII (plus space and tab), trimmed and not empty.
std::optional<std::string> header_string(const shell::Headers& headers, std::string_view name);

}  // namespace app
