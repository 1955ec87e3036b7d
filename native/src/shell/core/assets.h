// The front end compiled into the executable: each file Brotli-compressed, looked up by its
// absolute path ("/index.html") and decompressed when served. Nothing is unpacked to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.h"

namespace shell {

struct EmbeddedAsset {
  const char* path;
  const std::uint8_t* data;  // Brotli stream
  std::size_t size;
};

class AssetTable {
 public:
  AssetTable() = default;
  // `assets` must be sorted by path (the generator writes it so) and outlive the table.
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  const EmbeddedAsset* find(std::string_view path) const;
  // The decompressed content of a path, or nothing when the path is not in the table.
  std::optional<Expected<std::vector<std::uint8_t>>> load(std::string_view path) const;
  std::span<const EmbeddedAsset> entries() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
};

// The content type for a path, by its extension.
std::string content_type_for(std::string_view path);

Expected<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace shell
