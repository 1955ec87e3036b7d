/*
 * Parses minisign public keys and signature files and checks them with libsodium. Both parsers
 * peel off an optional outer base64 layer by calling themselves on the decoded text, then split it
 * into lines and cut fixed-size binary records into their fields. minisign_verify checks the data
 * first and then passes on to minisign_verify_comment, so it succeeds when both Ed25519 signatures
 * hold. Bad input and failed checks come back as an Error with a readable text.
 */
#include "shell/desktop/minisign.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/core/text.h"

namespace shell::desktop {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line, while blank lines in between are kept as empty views.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Strict base64 (standard alphabet, padded) of exactly `want` bytes.
bool decode_exact(std::string_view b64, std::size_t want, std::uint8_t* out) {
  b64 = trim(b64);
  // The size cap runs before decoding, so oversized input costs nothing: 42 bytes allow 4 * 14 =
  // 56 characters, 74 bytes allow 100.
  if (b64.empty() || b64.size() % 4 != 0 || b64.size() > 4 * ((want + 2) / 3)) return false;
  for (char c : b64) {
    // GLib's decoder skips characters outside the alphabet, so without this test stray ones would
    // pass unnoticed.
    if (!(g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=')) return false;
  }
  gsize len = 0;
  std::string copy(b64);
  guchar* raw = g_base64_decode(copy.c_str(), &len);
  // Padding changes the length: 56 characters hold 42 bytes, but 41 when they end in one '='.
  const bool ok = raw && len == want;
  if (ok) std::memcpy(out, raw, want);
  g_free(raw);
  return ok;
}

// When `text` is one base64 run that decodes to text starting with `marker`, returns that text.
std::optional<std::string> unwrap_base64(std::string_view text, std::string_view marker) {
  text = trim(text);
  // Plain minisign text has spaces in its comment line and stops here. A bare key line gets
  // through, but decodes to bytes that do not start with the marker, so it too is left to the
  // caller.
  if (text.empty() || text.find('\n') != std::string_view::npos || text.find(' ') != std::string_view::npos) return std::nullopt;
  std::string copy(text);
  gsize len = 0;
  guchar* raw = g_base64_decode(copy.c_str(), &len);
  std::optional<std::string> out;
  if (raw && len >= marker.size() && std::string_view(reinterpret_cast<char*>(raw), marker.size()) == marker) {
    out = std::string(reinterpret_cast<char*>(raw), len);
  }
  g_free(raw);
  return out;
}

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // only when the system has no usable randomness source
  });
}

}  // namespace

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the little-endian 64-bit number in hex, without leading zeros.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Starts with the last byte, the most significant one: 01 02 and six zero bytes give
  // 0000000000000201, returned as 201. An all-zero id gives 0.
  for (int i = 7; i >= 0; --i) {
    out.push_back(digits[id[i] >> 4]);
    out.push_back(digits[id[i] & 15]);
  }
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

Expected<MinisignKey> parse_minisign_key(std::string_view text) {
  // Goes one level deep at most: the decoded text starts with the marker, whose space makes the
  // next unwrap give up.
  if (auto inner = unwrap_base64(text, kUntrusted)) return parse_minisign_key(*inner);
  std::string_view key_line;
  for (auto line : lines(text)) {
    line = trim(line);
    if (line.empty() || starts_with(line, kUntrusted)) continue;
    if (!key_line.empty()) return Error{"the public key has more than one key line"};
    key_line = line;
  }
  std::uint8_t raw[42];
  if (key_line.empty() || !decode_exact(key_line, sizeof raw, raw)) return Error{"the public key is not a minisign public key"};
  // The 42 bytes are a 2-byte algorithm tag, the 8-byte key id and the 32-byte public key.
  if (raw[0] != 'E' || raw[1] != 'd') return Error{"the public key is not an Ed25519 minisign key"};
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw + 2, 8);
  std::memcpy(key.public_key.data(), raw + 10, 32);
  return key;
}

Expected<MinisignSignature> parse_minisign_signature(std::string_view text) {
  if (auto inner = unwrap_base64(text, kUntrusted)) return parse_minisign_signature(*inner);
  std::vector<std::string_view> ls;
  for (auto line : lines(text)) {
    // Keeps the untrimmed line, because spaces at the end of the trusted comment are part of what
    // was signed.
    if (!trim(line).empty()) ls.push_back(line);
  }
  if (ls.size() != 4 || !starts_with(ls[0], kUntrusted) || !starts_with(ls[2], kTrusted)) {
    return Error{"the signature is not a minisign signature"};
  }
  std::uint8_t raw[74];
  if (!decode_exact(ls[1], sizeof raw, raw)) return Error{"the signature line is damaged"};
  MinisignSignature sig;
  if (raw[0] == 'E' && raw[1] == 'd') {
    sig.prehashed = false;
  } else if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else {
    return Error{"the signature uses an unknown algorithm"};
  }
  std::memcpy(sig.key_id.data(), raw + 2, 8);
  std::memcpy(sig.signature.data(), raw + 10, 64);
  // The marker is cut off because the global signature covers the comment's text without it.
  sig.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  if (!decode_exact(ls[3], 64, sig.global_signature.data())) return Error{"the trusted comment's signature is damaged"};
  return sig;
}

Expected<void> minisign_verify(const MinisignKey& key, const MinisignSignature& sig, std::span<const std::uint8_t> data) {
  ensure_sodium();
  // The id is no proof of anything; comparing it first lets the error tell a wrong key from
  // changed data.
  if (sig.key_id != key.key_id) {
    return Error{"signed with key " + key_id_hex(sig.key_id) + ", not with the configured key " + key_id_hex(key.key_id)};
  }
  int bad;
  if (sig.prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.public_key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.public_key.data());
  }
  if (bad != 0) return Error{"the signature does not match the data"};
  return minisign_verify_comment(key, sig);
}

Expected<void> minisign_verify_comment(const MinisignKey& key, const MinisignSignature& sig) {
  ensure_sodium();
  if (sig.key_id != key.key_id) {
    return Error{"signed with key " + key_id_hex(sig.key_id) + ", not with the configured key " + key_id_hex(key.key_id)};
  }
  // The signed message is the 64 signature bytes followed by the comment, which ties the comment
  // to this one signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.public_key.data()) != 0) {
    return Error{"the trusted comment's signature does not match"};
  }
  return {};
}

}  // namespace shell::desktop
