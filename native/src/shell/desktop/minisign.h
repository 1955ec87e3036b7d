// Verification of minisign signatures (Ed25519 over the data, or over its BLAKE2b-512 digest
// for the prehashed form), with the key id check and the signature over the trusted comment,
// as the minisign tool does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace shell::desktop {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A public key as the minisign tool writes it (the comment line and the key line), only the key
// line, or either of those in base64 (as update settings often carry it).
Expected<MinisignKey> parse_minisign_key(std::string_view text);
// A signature file's text (four lines), or that text in base64.
Expected<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks that `sig` was made with `key` and that its trusted comment is the one signed with it;
// needs no data, so an update's signature can be judged before anything is downloaded.
Expected<void> minisign_verify_comment(const MinisignKey& key, const MinisignSignature& sig);

// Checks `data` against `sig` with `key`, the trusted comment included. The error says what did
// not match.
Expected<void> minisign_verify(const MinisignKey& key, const MinisignSignature& sig, std::span<const std::uint8_t> data);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_hex(const std::array<std::uint8_t, 8>& id);

}  // namespace shell::desktop
