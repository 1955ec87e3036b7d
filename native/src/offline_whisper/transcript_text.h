// Text rules of the transcript: UTF-8 read leniently, and the cleaning of whisper.cpp's segment
// texts (bracketed non-speech marks removed, white space collapsed, one-character leftovers dropped).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace offline_whisper {

// Bytes as UTF-8, each ill-formed sequence replaced by U+FFFD, one per maximal ill-formed subpart.
std::u32string decode_utf8_lossy(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);
inline std::string utf8_lossy(std::string_view bytes) { return encode_utf8(decode_utf8_lossy(bytes)); }

// A segment's text as the transcript shows it, or nothing when fewer than two characters remain.
// Everything between square brackets goes (nested pairs whole, an unclosed "[" to the end, a lone
// "]" stays), then runs of Unicode white space become one blank and both ends are trimmed.
std::optional<std::string> clean_segment_text(std::string_view raw);

}  // namespace offline_whisper
