/*
 * Parses a RIFF/WAVE image in memory and turns its samples into mono floats at kTargetRate.
 * decode_wav drives the work: WavReader::open walks the chunks and locates the data, the expected
 * output length is checked against the limit, then the samples are read, averaged across channels,
 * resampled and padded. The reader keeps a view of the caller's bytes, not a copy, so they must
 * outlive it. open accepts a data chunk that is cut short; check_readable turns that into an error
 * before samples are converted.
 */
#include "offline_whisper/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace offline_whisper {
namespace {

using base::Error;
using base::Expected;

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The tail that every WAVE_FORMAT_EXTENSIBLE sub-format GUID shares after its 16-bit format code.
constexpr std::uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Assembles little-endian values byte by byte, so neither the alignment of p nor the host's byte
// order matters.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Reads four bytes at p without a length check; callers establish first that they exist.
bool is_id(const std::uint8_t* p, std::string_view id) { return std::memcmp(p, id.data(), 4) == 0; }

// Bytes outside printable ASCII become "?", which keeps error messages readable when the chunk
// header is garbage.
std::string chunk_name(const std::uint8_t* p) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

// double -> unsigned 64-bit with saturation: negative and NaN give 0, too large gives the maximum.
std::uint64_t saturate_u64(double x) {
  // Written as a negation because comparisons with NaN are false, which sends NaN down this path
  // too.
  if (!(x > 0.0)) return 0;
  // The bound is 2^64, which a double holds exactly; casting a value that large would be undefined
  // behaviour.
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// For extensible files tag stays 0xFFFE, and the resolved sample format is in spec.format.
struct Fmt {
  std::uint16_t tag = 0;
  WavSpec spec;
  std::uint16_t block_align = 0;
};

Expected<Fmt> parse_fmt(const std::uint8_t* p, std::size_t size) {
  if (size < 16) return Error{"the fmt chunk is too short (" + std::to_string(size) + " bytes)"};
  Fmt f;
  f.tag = u16(p);
  f.spec.channels = u16(p + 2);
  f.spec.sample_rate = u32(p + 4);
  f.block_align = u16(p + 12);
  f.spec.bits_per_sample = u16(p + 14);
  std::uint16_t format = f.tag;
  if (f.tag == kFormatExtensible) {
    // The format code at offset 24 and its 14-byte tail at offset 26 end at byte 40, so the size
    // is tested before either is read.
    if (size < 40) return Error{"the extensible fmt chunk is too short (" + std::to_string(size) + " bytes)"};
    if (std::memcmp(p + 26, kSubformatTail, sizeof kSubformatTail) != 0) return Error{"unsupported sample sub-format"};
    format = u16(p + 24);
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04x", format);
  if (format == kFormatPcm) {
    f.spec.format = SampleFormat::Int;
  } else if (format == kFormatFloat) {
    f.spec.format = SampleFormat::Float;
  } else {
    return Error{std::string("unsupported sample format ") + hex};
  }
  // open later divides by the channel count and by the container size, so neither may be zero.
  if (f.spec.channels == 0) return Error{"the fmt chunk declares zero channels"};
  if (f.spec.bits_per_sample == 0) return Error{"the fmt chunk declares 0 bits per sample"};
  if (f.spec.format == SampleFormat::Float && f.spec.bits_per_sample != 32) {
    return Error{"float samples must be 32 bits wide, not " + std::to_string(f.spec.bits_per_sample)};
  }
  // Bits round up to whole bytes: 12 bits need 2, so stereo must declare a block alignment of 4.
  // This equality makes the division in open exact.
  const std::size_t container = (f.spec.bits_per_sample + 7u) / 8u;
  if (f.block_align != container * f.spec.channels) {
    return Error{"inconsistent fmt chunk: block alignment " + std::to_string(f.block_align) + " for " +
                 std::to_string(f.spec.channels) + " channels of " + std::to_string(f.spec.bits_per_sample) + " bits"};
  }
  return f;
}

}  // namespace

Expected<WavReader> WavReader::open(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* b = bytes.data();
  const std::size_t n = bytes.size();
  if (n < 12 || !is_id(b, "RIFF")) return Error{"not a RIFF file"};
  if (!is_id(b + 8, "WAVE")) return Error{"not a WAVE file"};

  std::optional<Fmt> fmt;
  std::size_t pos = 12;
  // Relies on pos <= n, since the unsigned subtraction would otherwise wrap to a huge value.
  while (n - pos >= 8) {
    const std::uint8_t* header = b + pos;
    const std::size_t size = u32(header + 4);
    const std::size_t body = pos + 8;
    const std::size_t available = n - body;
    if (is_id(header, "data")) {
      if (!fmt) return Error{"no fmt chunk before the data chunk"};
      WavReader r;
      r.spec_ = fmt->spec;
      r.container_bytes_ = fmt->block_align / fmt->spec.channels;
      // The declared count comes from the chunk header, while the view holds only bytes that
      // exist. With 16-bit samples, a declared size of 1000 and 600 bytes present, this gives 500
      // declared and 300 present.
      r.declared_samples_ = size / r.container_bytes_;
      r.data_ = bytes.subspan(body, std::min(size, available));
      return r;
    }
    // Tested after the data branch, so the data chunk alone may be cut short.
    if (size > available) return Error{"the " + chunk_name(header) + " chunk runs past the end of the file"};
    if (is_id(header, "fmt ")) {
      auto parsed = parse_fmt(b + body, size);
      if (!parsed) return Error{parsed.error()};
      fmt = *parsed;
    }
    pos = body + size + (size & 1);  // chunks are word-aligned
    // An odd-sized last chunk may lack its padding byte: a body at 20 with 5 bytes in a 25-byte
    // file puts pos at 26.
    if (pos > n) break;
  }
  return Error{"no data chunk"};
}

Expected<void> WavReader::check_readable() const {
  // With no samples there is nothing to decode, so even an unsupported integer width passes.
  if (declared_samples_ == 0) return {};
  const std::size_t bits = spec_.bits_per_sample;
  if (spec_.format == SampleFormat::Int && (bits % 8 != 0 || bits > 32)) {
    return Error{"unsupported integer sample layout: " + std::to_string(bits) + " bits in " +
                 std::to_string(container_bytes_) + " bytes"};
  }
  if (present_samples() < declared_samples_) {
    // Adding one names the first incomplete sample, counted from 1.
    return Error{"the data ends inside sample " + std::to_string(present_samples() + 1) + " of " +
                 std::to_string(declared_samples_)};
  }
  return {};
}

namespace {

// Reads samples of one width straight into a vector's fresh storage: the vector is built from this
// range, so every output value is written once, with no zero-filling pass before it.
template <std::size_t kWidth>
class IntSamples {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = float;
  using difference_type = std::ptrdiff_t;
  using pointer = const float*;
  using reference = float;

  IntSamples(const std::uint8_t* p, float scale) : p_(p), scale_(scale) {}
  float operator*() const { return static_cast<float>(value()) * scale_; }
  IntSamples& operator++() {
    p_ += kWidth;
    return *this;
  }
  IntSamples operator++(int) {
    IntSamples old = *this;
    ++*this;
    return old;
  }
  IntSamples operator+(difference_type n) const { return IntSamples(p_ + n * static_cast<difference_type>(kWidth), scale_); }
  // The byte distance divided by the width is the sample count, from which the vector sizes its
  // storage once.
  difference_type operator-(const IntSamples& o) const { return (p_ - o.p_) / static_cast<difference_type>(kWidth); }
  bool operator==(const IntSamples& o) const { return p_ == o.p_; }

 private:
  // The WAVE format's integers: 8-bit data is unsigned and centred by subtracting 128.
  std::int32_t value() const {
    if constexpr (kWidth == 1) {
      return static_cast<std::int32_t>(p_[0]) - 128;
    } else if constexpr (kWidth == 2) {
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(p_[0] | (p_[1] << 8)));
    } else if constexpr (kWidth == 3) {
      const std::int32_t raw = p_[0] | (p_[1] << 8) | (p_[2] << 16);
      // Sign-extends 24 bits: 0xFFFFFF becomes 0x7FFFFF after the XOR, and subtracting 0x800000
      // gives -1.
      return (raw ^ 0x800000) - 0x800000;
    } else {
      return static_cast<std::int32_t>(u32(p_));
    }
  }

  const std::uint8_t* p_;
  float scale_;
};

// Needs count * kWidth readable bytes at p; scale_int_samples runs check_readable first to ensure
// that.
template <std::size_t kWidth>
std::vector<float> convert(const std::uint8_t* p, std::size_t count, float scale) {
  const IntSamples<kWidth> first(p, scale);
  return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

Expected<std::vector<float>> WavReader::scale_int_samples(float scale) const {
  if (auto ok = check_readable(); !ok) return Error{ok.error()};
  const std::size_t count = declared_samples_;
  const std::uint8_t* p = data_.data();
  switch (container_bytes_) {
    case 1:
      return convert<1>(p, count, scale);
    case 2:
      return convert<2>(p, count, scale);
    case 3:
      return convert<3>(p, count, scale);
    // Container 4, or a wider one with a count of zero, since check_readable refuses wider
    // integers that have samples.
    default:
      return convert<4>(p, count, scale);
  }
}

Expected<std::vector<float>> WavReader::float_samples() const {
  if (auto ok = check_readable(); !ok) return Error{ok.error()};
  std::vector<float> out(declared_samples_);
  // Copying bytes avoids any alignment demand on the file data. It keeps their order, so it relies
  // on a little-endian host.
  if (!out.empty()) std::memcpy(out.data(), data_.data(), out.size() * sizeof(float));
  return out;
}

// channels must not be zero, as it is both a divisor and the loop's stride.
std::vector<float> downmix_mean(const std::vector<float>& samples, std::size_t channels) {
  std::vector<float> out;
  out.reserve((samples.size() + channels - 1) / channels);
  for (std::size_t start = 0; start < samples.size(); start += channels) {
    const std::size_t len = std::min(channels, samples.size() - start);
    // Negative zero is the neutral start for a sum: a frame of only -0.0 stays -0.0, whereas
    // starting at +0.0 would lose the sign.
    float sum = -0.0f;
    for (std::size_t c = 0; c < len; ++c) sum += samples[start + c];
    out.push_back(sum / static_cast<float>(len));
  }
  return out;
}

std::vector<float> resample_linear(const std::vector<float>& input, double step, std::size_t count) {
  std::vector<float> out(count);
  const std::size_t last = input.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const double pos = static_cast<double>(i) * step;
    const std::uint64_t k = saturate_u64(std::floor(pos));
    const float a = input[std::min<std::uint64_t>(k, last)];
    // Comparing before adding keeps k + 1 from overflowing when k is saturated. Past the end a and
    // b are the same sample, so frac has no effect on finite values.
    const float b = input[k >= last ? last : k + 1];
    const auto frac = static_cast<float>(pos - static_cast<double>(k));
    // At 8000 Hz the step is 0.5, so output 3 sits at position 1.5, halfway between input[1] and
    // input[2].
    out[i] = (b - a) * frac + a;
  }
  return out;
}

std::size_t resampled_length(std::size_t length, std::uint32_t rate) {
  if (rate == kTargetRate) return length;
  if (rate == 0 || length == 0) return 0;
  const double step = static_cast<double>(rate) / static_cast<double>(kTargetRate);
  // 100 samples at 48000 Hz have step 3 and give 33; the partial position is dropped.
  const std::uint64_t count = saturate_u64(std::floor(static_cast<double>(length) / step));
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::size_t>::max()));
}

Expected<std::vector<float>> decode_wav(std::span<const std::uint8_t> bytes, std::size_t max_samples) {
  auto reader = WavReader::open(bytes);
  if (!reader) return Error{"unreadable WAV audio: " + reader.error()};
  const WavSpec& spec = reader->spec();

  // Refuse before anything is allocated when the result could not be handed to whisper.cpp: a tiny
  // declared rate would otherwise turn a small file into billions of samples.
  const std::size_t samples = std::min(reader->declared_samples(), reader->present_samples());
  // Rounds up as downmix_mean does, so this estimate matches the length produced later.
  const std::size_t mono = (samples + spec.channels - 1) / spec.channels;
  const std::size_t out_length = resampled_length(mono, spec.sample_rate);
  if (out_length > max_samples) {
    return Error{"unreadable WAV audio: the audio is too long to transcribe (" + std::to_string(out_length) +
                 " samples at 16 kHz, at most " + std::to_string(max_samples) + ")"};
  }

  Expected<std::vector<float>> read = [&] {
    if (spec.format == SampleFormat::Float) return reader->float_samples();
    const int bits = std::clamp<int>(spec.bits_per_sample, 8, 32);
    // Maps full scale to [-1, 1): 16 bits give a factor of 2^-15, so -32768 becomes -1.0.
    return reader->scale_int_samples(std::ldexp(1.0f, -(bits - 1)));
  }();
  if (!read) return Error{"corrupt WAV sample data: " + read.error()};
  std::vector<float> out = std::move(*read);

  // Channels are merged before resampling because interleaved neighbours belong to different
  // channels and must not be interpolated.
  if (spec.channels >= 2) out = downmix_mean(out, spec.channels);
  if (spec.sample_rate != kTargetRate) {
    // resample_linear needs non-empty input, and a zero rate gives no usable step; both cases end
    // as pure silence from the padding below.
    if (spec.sample_rate == 0 || out.empty()) {
      out.clear();
    } else {
      const double step = static_cast<double>(spec.sample_rate) / static_cast<double>(kTargetRate);
      out = resample_linear(out, step, resampled_length(out.size(), spec.sample_rate));
    }
  }
  if (out.size() < kMinSamples) out.resize(kMinSamples, 0.0f);
  return out;
}

}  // namespace offline_whisper
