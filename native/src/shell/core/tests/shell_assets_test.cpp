/*
 * Checks that text packed with Brotli comes back byte for byte from an in-memory table looked up
 * by path, that damaged data is reported as an error, and that a path's extension picks its
 * content type.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/core/assets.h"

namespace {

std::vector<std::uint8_t> compress(const std::string& s) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 64);
  // n goes in as the room in out and comes back as the number of bytes written, so out is cut to
  // it afterwards.
  std::size_t n = out.size();
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, s.size(),
                        reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

}  // namespace

TEST(Assets, LooksUpByPathAndDecompressesPerRequest) {
  const std::string html = "<!doctype html><div id=\"root\"></div>";
  const std::string big(300000, 'x');  // more than one decoder buffer
  // The table entries are plain pointers into a and b, so both vectors must stay alive and
  // unchanged while assets are loaded.
  auto a = compress(big), b = compress(html);
  const shell::EmbeddedAsset table[] = {{"/assets/big.js", a.data(), a.size()}, {"/index.html", b.data(), b.size()}};
  shell::AssetTable assets(table);

  auto page = assets.load("/index.html");
  // The result has two layers: the outer one says whether the path was found, the inner one
  // whether its content could be unpacked.
  ASSERT_TRUE(page && *page);
  EXPECT_EQ(std::string(page->value().begin(), page->value().end()), html);
  auto js = assets.load("/assets/big.js");
  ASSERT_TRUE(js && *js);
  EXPECT_EQ(js->value().size(), big.size());
  EXPECT_FALSE(assets.load("/missing.js"));
  EXPECT_FALSE(assets.load("index.html"));  // paths are absolute
}

TEST(Assets, DamagedContentIsAnErrorNotACrash) {
  const std::uint8_t junk[] = {0xFF, 0x00, 0x12, 0x34};
  EXPECT_FALSE(shell::brotli_decompress(junk));
}

TEST(Assets, ContentTypesFollowTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/pcm-worklet-processor.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets/mascot.png", "image/png"},
      {"/blob", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::content_type_for(c.path), c.type) << c.path;
}
