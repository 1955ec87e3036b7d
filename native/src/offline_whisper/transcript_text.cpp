/*
 * Converts between UTF-8 bytes and code points, and cleans segment text on the code points in
 * between. clean_segment_text decodes its input, drops bracketed spans in one pass, collapses
 * white space in a second and encodes the rest. Working on code points lets a blank such as U+3000
 * be matched as one value and makes the final length test count characters. No state is kept
 * between calls.
 */
#include "offline_whisper/transcript_text.h"

#include <cstdint>

namespace offline_whisper {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b0 = p[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // The lead byte fixes the length and the allowed range of the second byte; later bytes are
    // always 0x80..0xBF. This excludes overlong forms, surrogates and values above U+10FFFF.
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (in(b0, 0xC2, 0xDF)) {
      len = 2, cp = b0 & 0x1F;
    } else if (b0 == 0xE0) {
      len = 3, cp = b0 & 0x0F, lo = 0xA0;
    } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
      len = 3, cp = b0 & 0x0F;
    } else if (b0 == 0xED) {
      len = 3, cp = b0 & 0x0F, hi = 0x9F;
    } else if (b0 == 0xF0) {
      len = 4, cp = b0 & 0x07, lo = 0x90;
    } else if (in(b0, 0xF1, 0xF3)) {
      len = 4, cp = b0 & 0x07;
    } else if (b0 == 0xF4) {
      len = 4, cp = b0 & 0x07, hi = 0x8F;
    } else {
      out.push_back(kReplacement);  // a continuation byte or a byte that never starts a sequence
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j < len; ++j) {
      if (i + j >= n) break;
      const std::uint8_t b = p[i + j];
      const bool ok = (j == 1) ? in(b, lo, hi) : in(b, 0x80, 0xBF);
      if (!ok) break;
      // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    if (j == len) {
      out.push_back(cp);
    } else {
      out.push_back(kReplacement);  // the valid prefix so far is one maximal ill-formed subpart
    }
    // j counts the lead byte and the continuation bytes accepted, so a rejected byte is read again
    // as a possible lead: E2 82 41 gives U+FFFD, then "A". It is at least 1, so the loop always
    // advances.
    i += j;
  }
  return out;
}

// Encodes values as they come, without checking for surrogates or values above U+10FFFF;
// decode_utf8_lossy yields neither.
std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> clean_segment_text(std::string_view raw) {
  std::u32string kept;
  std::size_t depth = 0;
  for (char32_t c : decode_utf8_lossy(raw)) {
    if (c == U'[') {
      ++depth;
    } else if (c == U']' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      kept.push_back(c);
    }
  }
  std::u32string words;
  // A blank is only noted here and written when the next visible character arrives, so trailing
  // white space is never written; leading white space is ignored because words is still empty.
  bool pending_blank = false;
  for (char32_t c : kept) {
    if (is_white_space(c)) {
      pending_blank = !words.empty();
      continue;
    }
    if (pending_blank) words.push_back(U' ');
    pending_blank = false;
    words.push_back(c);
  }
  // Counts code points, not bytes: a lone "é" takes two bytes but is still dropped.
  if (words.size() < 2) return std::nullopt;
  return encode_utf8(words);
}

}  // namespace offline_whisper
