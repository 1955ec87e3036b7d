// The data types every module passes around: JSON values, raw bytes and HTTP-style headers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace base {

// Key order is kept as written: several results have a fixed key order.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

}  // namespace base
