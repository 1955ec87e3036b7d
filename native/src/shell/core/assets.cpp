/*
 * Finds embedded files by path, decompresses them on each load and names their content type. A
 * load goes from a binary search in the table to the Brotli decoder, and the result is a fresh
 * buffer that the caller owns. Nothing is cached.
 */
#include "shell/core/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace shell {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  // Finds the first entry not less than `path`, which may be a different, later one, hence the
  // equality check below. An unsorted table would make existing files seem missing.
  auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == assets_.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

std::optional<Expected<std::vector<std::uint8_t>>> AssetTable::load(std::string_view path) const {
  const EmbeddedAsset* asset = find(path);
  if (!asset) return std::nullopt;
  return brotli_decompress({asset->data, asset->size});
}

std::string content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Type, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& t : kTypes) {
    // The size check keeps substr from starting before the path. Case matters: "/a.PNG" falls
    // through to the general binary type.
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) return std::string(t.type);
  }
  return "application/octet-stream";
}

Expected<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return Error{"cannot create a Brotli decoder"};
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> buf{};
  std::size_t avail_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is given at once, so the loop repeats only while output is pending. A stream cut
  // short asks for more input, which ends the loop and becomes the error below.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = buf.size();
    std::uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf.data(), next_out);
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return Error{"the embedded asset is damaged"};
  return out;
}

}  // namespace shell
