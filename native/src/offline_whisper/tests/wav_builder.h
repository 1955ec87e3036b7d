// Builds WAV files byte by byte for tests, fuzz seeds and benchmarks, including broken ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wav_builder {

using Bytes = std::vector<std::uint8_t>;

// The defaults give mono 16-bit PCM at 16 kHz with no samples. build() checks none of the fields,
// so a test can put impossible values in the header.
struct Wav {
  std::uint16_t format = 1;  // 1 integer PCM, 3 float, 0xFFFE extensible
  std::uint16_t sub_format = 1;  // for extensible
  std::uint16_t channels = 1;
  std::uint32_t rate = 16000;
  std::uint16_t bits = 16;
  Bytes data;
  std::optional<std::uint32_t> declared_data;  // the data chunk's size field, when it lies
  std::vector<std::pair<std::string, Bytes>> chunks_before_fmt;
};

// Low byte first, as RIFF requires, whatever the byte order of the host.
inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters without looking for a terminator, so the caller must supply that
// many.
inline void put_id(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

inline Bytes build(const Wav& w) {
  Bytes b;
  put_id(b, "RIFF");
  put32(b, 0);  // patched below
  put_id(b, "WAVE");
  for (const auto& [id, body] : w.chunks_before_fmt) {
    put_id(b, id.c_str());
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // Chunks start at even offsets. The padding byte is not part of the declared size: a body of 3
    // bytes declares 3 and takes up 4.
    if (body.size() % 2) b.push_back(0);
  }
  const bool extensible = w.format == 0xFFFE;
  put_id(b, "fmt ");
  put32(b, extensible ? 40 : 16);
  // Bits are rounded up to whole bytes, so mono 12-bit samples take 2 bytes each.
  const std::uint16_t block_align = static_cast<std::uint16_t>(w.channels * ((w.bits + 7) / 8));
  put16(b, w.format);
  put16(b, w.channels);
  put32(b, w.rate);
  put32(b, w.rate * block_align);
  put16(b, block_align);
  put16(b, w.bits);
  if (extensible) {
    // Counts the extension bytes that follow: 2 + 4 + 2 + 14 = 22. With the 16 basic bytes and
    // this 2-byte field, that makes the 40 declared above.
    put16(b, 22);
    put16(b, w.bits);
    put32(b, 0);
    put16(b, w.sub_format);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
  }
  put_id(b, "data");
  // declared_data changes only this number; the bytes written are still those of data.
  put32(b, w.declared_data.value_or(static_cast<std::uint32_t>(w.data.size())));
  b.insert(b.end(), w.data.begin(), w.data.end());
  // The RIFF size leaves out its own 8-byte header: a default Wav is 44 bytes long and stores 36.
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

inline Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes b;
  b.reserve(samples.size() * 2);
  // The cast keeps the bit pattern, so -32768 is written as 00 80.
  for (auto s : samples) put16(b, static_cast<std::uint16_t>(s));
  return b;
}

inline Bytes float32(const std::vector<float>& samples) {
  Bytes b(samples.size() * 4);
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!samples.empty()) std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

// The page's form: 16-bit integer PCM, mono, 16 kHz.
inline Bytes mono16(const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000) {
  Wav w;
  w.rate = rate;
  w.data = pcm16(samples);
  return build(w);
}

}  // namespace wav_builder
