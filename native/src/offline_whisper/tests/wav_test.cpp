/*
 * Builds WAV files in memory, decodes them and compares the resulting samples or error text
 * exactly. Most tests go from wav_builder through decode_wav by way of the two helpers decoded()
 * and failure(); a few call the downmixing and resampling functions directly. Short inputs come
 * back padded with zeros to kMinSamples, so the tests check both the leading samples and the
 * silent tail.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "alloc_tracking.h"
#include "offline_whisper/wav.h"
#include "wav_builder.h"

using offline_whisper::decode_wav;
using offline_whisper::downmix_mean;
using offline_whisper::kMinSamples;
using offline_whisper::resample_linear;
using offline_whisper::resampled_length;
using wav_builder::Wav;

namespace {

// A failure is recorded here and yields an empty vector, so the caller's size checks fail too.
// ASSERT cannot be used in a function that returns a value.
std::vector<float> decoded(const wav_builder::Bytes& bytes) {
  auto r = decode_wav(bytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : std::vector<float>{};
}

// An unexpected success returns "decoded", which then shows up as a plain mismatch with the
// expected error.
std::string failure(const wav_builder::Bytes& bytes) {
  auto r = decode_wav(bytes);
  return r.ok() ? "decoded" : r.error();
}

// The size check guards the indexing below. It leaves only this helper, so the calling test
// continues after a failure.
void expect_prefix(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_GE(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "sample " << i;
}

// Also true when from is at or past the end, so callers check the size separately.
bool all_zero_from(const std::vector<float>& v, std::size_t from) {
  for (std::size_t i = from; i < v.size(); ++i) {
    if (v[i] != 0.0f) return false;
  }
  return true;
}

}  // namespace

// Integers are divided by 2^(bits - 1): 32767 / 32768 = 0.999969482421875. 8-bit samples are first
// shifted down by 128, so 255 gives 127 / 128 = 0.9921875. The largest 32-bit value has more
// digits than a float holds and rounds to 1.0.
TEST(WavDecoding, IntegerAndFloatSamplesScaleExactly) {
  struct Case {
    const char* name;
    Wav wav;
    std::vector<float> want;
  };
  auto with = [](std::uint16_t format, std::uint16_t bits, wav_builder::Bytes data) {
    Wav w;
    w.format = format;
    w.bits = bits;
    w.data = std::move(data);
    return w;
  };
  const Case cases[] = {
      {"16-bit extremes", with(1, 16, wav_builder::pcm16({-32768, 32767, 0, 16384})),
       {-1.0f, 0.999969482421875f, 0.0f, 0.5f}},
      {"8-bit is unsigned", with(1, 8, {0, 128, 255}), {-1.0f, 0.0f, 0.9921875f}},
      {"24-bit", with(1, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40}),
       {-1.0f, 8388607.0f / 8388608.0f, 0.5f}},
      {"32-bit reaches 1.0", with(1, 32, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}), {1.0f, -1.0f}},
      {"float passes unchanged, also outside [-1, 1]", with(3, 32, wav_builder::float32({1.5f, -2.0f, 0.25f})),
       {1.5f, -2.0f, 0.25f}},
      {"extensible PCM", with(0xFFFE, 16, wav_builder::pcm16({-16384})), {-0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decoded(wav_builder::build(c.wav));
    EXPECT_EQ(got.size(), kMinSamples);
    expect_prefix(got, c.want);
    EXPECT_TRUE(all_zero_from(got, c.want.size()));
  }
}

// 8192 / 32768 = 0.25, and index 15999 is the last real sample before 1,600 zeros. The second
// input is past the minimum, so its odd length must come back neither padded nor cut.
TEST(WavDecoding, OneSecondIsPaddedTo17600AndLongerInputIsKeptWhole) {
  std::vector<std::int16_t> second(16000, 8192);
  auto got = decoded(wav_builder::mono16(second));
  ASSERT_EQ(got.size(), 17600u);
  EXPECT_EQ(got[15999], 0.25f);
  EXPECT_TRUE(all_zero_from(got, 16000));

  std::vector<std::int16_t> longer(20001, -8192);
  got = decoded(wav_builder::mono16(longer));
  ASSERT_EQ(got.size(), 20001u);
  EXPECT_EQ(got.back(), -0.25f);
}

// A short last frame is divided by the samples it has, not by the channel count: the lone 7 stays
// 7 instead of becoming 7 / 3.
TEST(WavDecoding, ChannelsAreAveragedAndAShortLastFrameToo) {
  Wav w;
  w.format = 3;
  w.bits = 32;
  w.channels = 2;
  w.data = wav_builder::float32({0.5f, 0.25f, -1.0f});  // three samples: one pair and one alone
  auto got = decoded(wav_builder::build(w));
  expect_prefix(got, {0.375f, -1.0f});
  EXPECT_TRUE(all_zero_from(got, 2));

  EXPECT_EQ(downmix_mean({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}, 3), (std::vector<float>{2.0f, 5.0f, 7.0f}));
}

TEST(WavDecoding, RatesAreResampledLinearly) {
  std::vector<std::int16_t> ramp(48000);
  // The subtraction is unsigned and wraps, and the cast keeps the low 16 bits: i = 0 gives -32768
  // and i = 1 gives -32731. Neighbours differ, so picking the wrong input sample shows up.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>((i * 37) % 65536 - 32768);
  std::vector<float> in(ramp.size());
  for (std::size_t i = 0; i < ramp.size(); ++i) in[i] = static_cast<float>(ramp[i]) / 32768.0f;

  // 48 kHz: every third sample, exactly.
  auto got = decoded(wav_builder::mono16(ramp, 48000));
  ASSERT_EQ(got.size(), kMinSamples);
  // The step is 48000 / 16000 = 3, so each output falls on an input sample and nothing is blended.
  for (std::size_t i = 0; i < 16000; ++i) ASSERT_EQ(got[i], in[3 * i]) << i;
  EXPECT_TRUE(all_zero_from(got, 16000));

  // 8 kHz: twice as many, midpoints blended, and the last output repeats the last input.
  std::vector<std::int16_t> short_ramp(ramp.begin(), ramp.begin() + 9000);
  // 9,000 samples double to 18,000, above the minimum, so no padding hides the last output.
  got = decoded(wav_builder::mono16(short_ramp, 8000));
  ASSERT_EQ(got.size(), 18000u);
  for (std::size_t j = 0; j + 1 < 9000; ++j) {
    ASSERT_EQ(got[2 * j], in[j]) << j;
    // Inputs are multiples of 1/32768, so a float holds the midpoint exactly and equality can be
    // required.
    ASSERT_EQ(got[2 * j + 1], (in[j + 1] - in[j]) * 0.5f + in[j]) << j;
  }
  // Output 17999 lies at input position 8999.5, which has no right-hand neighbour to blend with.
  EXPECT_EQ(got.back(), in[8999]);

  // 44.1 kHz: 44,100 samples make 16,000; one sample makes none.
  EXPECT_EQ(resampled_length(44100, 44100), 16000u);
  EXPECT_EQ(resample_linear(in, 44100.0 / 16000.0, 16000).size(), 16000u);
  // 16000 / 44100 is about 0.36 and rounds down to no output, so even the non-zero sample leaves
  // only padding.
  got = decoded(wav_builder::mono16({12345}, 44100));
  EXPECT_EQ(got.size(), kMinSamples);
  EXPECT_TRUE(all_zero_from(got, 0));
}

TEST(WavDecoding, RateZeroAndEmptyDataGiveSilence) {
  // The first input has non-zero samples, so its silence comes from the zero rate and not from the
  // data.
  for (auto bytes : {wav_builder::mono16({1000, 2000}, 0), wav_builder::mono16({}), wav_builder::mono16({}, 44100)}) {
    auto got = decoded(bytes);
    EXPECT_EQ(got.size(), kMinSamples);
    EXPECT_TRUE(all_zero_from(got, 0));
  }
}

TEST(WavDecoding, ChunksBeforeFmtAreSkippedWithTheirPadding) {
  Wav w;
  // The 3-byte body is followed by a padding byte. A reader that skipped only 3 bytes would read
  // the next chunk id one byte early. The empty chunk covers a length of zero.
  w.chunks_before_fmt = {{"LIST", {1, 2, 3}}, {"junk", {}}};
  w.data = wav_builder::pcm16({16384});
  expect_prefix(decoded(wav_builder::build(w)), {0.5f});
}

// Each generated case starts from a valid file of four 16-bit samples, 8 bytes, and changes its
// header. A declared 10 bytes promise 10 / 2 = 5 samples, so the fifth is missing; 0xFFFFFFFF / 2
// rounds down to 2147483647.
TEST(WavDecoding, RefusalsNameTheirCause) {
  auto with = [](auto change) {
    Wav w;
    w.data = wav_builder::pcm16({1, 2, 3, 4});
    change(w);
    return wav_builder::build(w);
  };
  struct Case {
    const char* name;
    wav_builder::Bytes bytes;
    std::string error;
  } cases[] = {
      {"empty body", {}, "unreadable WAV audio: not a RIFF file"},
      {"not a WAV file", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unreadable WAV audio: not a RIFF file"},
      {"RIFF but not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "unreadable WAV audio: not a WAVE file"},
      {"no data chunk", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "unreadable WAV audio: no data chunk"},
      {"zero channels", with([](Wav& w) { w.channels = 0; }), "unreadable WAV audio: the fmt chunk declares zero channels"},
      {"64-bit floats", with([](Wav& w) { w.format = 3, w.bits = 64; }),
       "unreadable WAV audio: float samples must be 32 bits wide, not 64"},
      {"compressed format", with([](Wav& w) { w.format = 2; }), "unreadable WAV audio: unsupported sample format 0x0002"},
      {"data ends early", with([](Wav& w) { w.declared_data = 10; }),
       "corrupt WAV sample data: the data ends inside sample 5 of 5"},
      {"a length of -1 streams", with([](Wav& w) { w.declared_data = 0xFFFFFFFF; }),
       "corrupt WAV sample data: the data ends inside sample 5 of 2147483647"},
      {"12-bit samples", with([](Wav& w) { w.bits = 12; }),
       "corrupt WAV sample data: unsupported integer sample layout: 12 bits in 2 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.bytes), c.error);
  }
}

TEST(WavDecoding, ATinyDeclaredRateIsRefusedWithoutALargeAllocation) {
  // 200,000 samples at 1 Hz would be 3.2 billion samples at 16 kHz: more than whisper.cpp counts.
  const auto bytes = wav_builder::mono16(std::vector<std::int16_t>(200000, 1), 1);
  // Tracking starts after the input is built, because that buffer alone exceeds the limit below.
  // Even the 200,000 input samples as floats would take 800,000 bytes, so the refusal has to come
  // before they are decoded.
  alloc_tracking::start();
  const std::string error = failure(bytes);
  const std::size_t largest = alloc_tracking::stop();
  EXPECT_EQ(error, "unreadable WAV audio: the audio is too long to transcribe (3200000000 samples at 16 kHz, at most 2147483647)");
  EXPECT_LT(largest, 64u * 1024u);

  // A small file at a tiny rate still decodes: 4 samples at 8 Hz are 8,000 at 16 kHz.
  auto got = decoded(wav_builder::mono16({16384, 16384, 16384, 16384}, 8));
  EXPECT_EQ(got.size(), kMinSamples);
  // Each input sample spans 16000 / 8 = 2,000 outputs, so 7999 is the last real one and 8000 the
  // first of the padding.
  EXPECT_EQ(got[7999], 0.5f);
  EXPECT_EQ(got[8000], 0.0f);
}
