// libFuzzer target for the one-copy hand-over frame reader. The listener only accepts its own
// user, but a stray or broken program of that user can still write anything to the socket. The
// first byte picks how the input is cut into reads, as the socket may deliver it in any pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/desktop/single_instance.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

using shell::desktop::HandoverDecoder;

HandoverDecoder::State decode(std::string_view bytes, std::size_t piece, HandoverDecoder& d) {
  auto state = HandoverDecoder::State::NeedMore;
  if (bytes.empty()) return state;
  for (std::size_t at = 0; at < bytes.size(); at += piece) state = d.feed(bytes.substr(at, piece));
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  HandoverDecoder whole;
  const auto state = whole.feed(bytes);
  HandoverDecoder pieces;
  const auto cut = decode(bytes, piece, pieces);
  // How the bytes arrived changes nothing, except that a whole frame followed by more bytes is
  // taken when a read ends right after the frame (the listener stops reading there).
  using S = HandoverDecoder::State;
  if (state == S::Done || state == S::NeedMore) check(cut == state);
  if (state == S::Bad) check(cut == S::Bad || cut == S::Done);
  if (state == HandoverDecoder::State::Done) {
    // What was read writes back to the very same bytes.
    check(shell::desktop::encode_handover(whole.result()) == bytes);
    check(pieces.result() == whole.result());
  }
  if (state == S::Bad && cut == S::Done) {
    check(bytes.substr(0, shell::desktop::encode_handover(pieces.result()).size()) ==
          shell::desktop::encode_handover(pieces.result()));
  }
  // Once decided, more bytes change nothing.
  if (state != S::NeedMore) check(whole.feed("x") == state);
  return 0;
}
