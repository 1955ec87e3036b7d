// libFuzzer target for what reaches the recogniser from outside: the WAV body, the same bytes as
// the JSON-array fallback body, as request header values, and as a segment text from whisper.cpp.
// Besides the sanitizers' checks, each reader's promises are checked on every input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lib/request.h"
#include "offline_whisper/transcript_text.h"
#include "offline_whisper/wav.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A lower ceiling than whisper.cpp's, so that a tiny declared rate is not a memory-limit finding.
constexpr std::size_t kFuzzMaxSamples = std::size_t{1} << 22;

void wav(std::span<const std::uint8_t> bytes) {
  auto samples = offline_whisper::decode_wav(bytes, kFuzzMaxSamples);
  if (samples) {
    check(samples->size() >= offline_whisper::kMinSamples);
    check(samples->size() <= std::max(kFuzzMaxSamples, offline_whisper::kMinSamples));
  } else {
    const std::string& e = samples.error();
    check(e.rfind("unreadable WAV audio: ", 0) == 0 || e.rfind("corrupt WAV sample data: ", 0) == 0);
  }
}

void json_body(std::span<const std::uint8_t> bytes) {
  auto json = base::Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded()) return;
  auto body = app::json_body_bytes(json);
  check(json.is_array() ? body.size() <= json.size() : body.empty());
}

void header(const std::string& text) {
  const base::Headers headers{{"X-Other", "x"}, {"X-Language", text}, {"x-language", "second"}};
  auto value = app::header_string(headers, "x-language");
  if (!value) return;
  check(!value->empty());
  check(value->front() != ' ' && value->front() != '\t' && value->back() != ' ' && value->back() != '\t');
  for (unsigned char c : *value) check(c == '\t' || (c >= 0x20 && c <= 0x7E));
  check(text.find(*value) != std::string::npos);
}

void segment_text(const std::string& text) {
  auto cleaned = offline_whisper::clean_segment_text(text);
  if (!cleaned) return;
  check(offline_whisper::utf8_lossy(*cleaned) == *cleaned);  // valid UTF-8
  check(cleaned->find('[') == std::string::npos);
  check(cleaned->find("  ") == std::string::npos);
  check(cleaned->front() != ' ' && cleaned->back() != ' ');
  check(offline_whisper::decode_utf8_lossy(*cleaned).size() >= 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  wav(bytes);
  json_body(bytes);
  header(text);
  segment_text(text);
  return 0;
}
