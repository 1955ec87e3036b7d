/*
 * Tests the conversion of device-rate audio to 16 kHz, first the 63 filter taps and then the
 * Resampler that applies them. A push appends to `input`, emits samples while two neighbouring
 * 63-value windows fit, then drops the used values and moves `position` back by the same amount.
 * Leftover input and the fractional position carry into the next push, so block boundaries must
 * not show in `output`. The checks go from hand-worked ramps through a plain reference loop and
 * tone levels to bit-exact digests.
 */
#include "system_audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace system_audio {
namespace {

TEST(LowpassTaps, CentreTapBeforeNormalisationIsTwiceTheCutOff) {
  struct Case {
    std::uint32_t rate;
    float centre;
  };
  // The expected centre is 14000 / rate, twice a 7 kHz cut-off as a fraction of the rate: 14000 /
  // 48000 = 0.2916667. It is limited to 1, so 8000 Hz gives 1 rather than 1.75.
  for (const auto& c : {Case{48000, 0.2916667f}, Case{44100, 0.3174603f}, Case{16000, 0.875f}, Case{14000, 1.0f},
                        Case{8000, 1.0f}}) {
    const Taps raw = windowed_sinc(c.rate);
    EXPECT_NEAR(raw[kHalfTaps], c.centre, 1e-7) << c.rate;
    // The Blackman window is 0 at both ends.
    EXPECT_NEAR(raw[0], 0.0f, 1e-9) << c.rate;
    EXPECT_NEAR(raw[kTapCount - 1], 0.0f, 1e-9) << c.rate;
  }
}

TEST(LowpassTaps, NormalisedSymmetricAndSumToOne) {
  for (std::uint32_t rate : {8000u, 16000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
    const Taps taps = lowpass_taps(rate);
    float sum = 0.0f;
    for (float t : taps) sum += t;
    EXPECT_NEAR(sum, 1.0f, 2e-6) << rate;
    for (std::size_t n = 0; n < kTapCount; ++n) {
      EXPECT_NEAR(taps[n], taps[kTapCount - 1 - n], 1e-7) << rate << " tap " << n;
    }
  }
}

// With the centre at 1 the sinc is zero at the other whole tap offsets, so only the middle tap
// survives and low-rate input is interpolated but not filtered.
TEST(LowpassTaps, AtOrBelow14kHzTheFilterIsAUnitImpulse) {
  for (std::uint32_t rate : {8000u, 11025u, 14000u}) {
    const Taps taps = lowpass_taps(rate);
    EXPECT_NEAR(taps[kHalfTaps], 1.0f, 1e-6) << rate;
    for (std::size_t n = 0; n < kTapCount; ++n) {
      if (n != kHalfTaps) {
        EXPECT_NEAR(taps[n], 0.0f, 1e-6) << rate << " tap " << n;
      }
    }
  }
}

// Each value equals its index, so an output sample reads directly as the input position it was
// taken from.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
  return v;
}

TEST(Resampler, StartsAtPosition31WithStepRateOver16k) {
  EXPECT_EQ(Resampler(44100).step, 2.75625);
  EXPECT_EQ(Resampler(48000).step, 3.0);
  EXPECT_EQ(Resampler(16000).step, 1.0);
  Resampler r(44100);
  EXPECT_EQ(r.position, 31.0);
  EXPECT_EQ(r.half, 31u);
  EXPECT_GE(r.output.capacity(), kOutputCap);
}

// A sample at index i needs values up to i + 32, because the second window sits one value later.
// From 31 that is index 63, hence 64 values. The next position is 34, so 34 - 31 = 3 values are
// dropped, which leaves 61 and puts the position back at 31.
TEST(Resampler, At48kHz64ValuesGiveOneSampleAnd63GiveNone) {
  Resampler none(48000);
  none.push(ramp(63));
  EXPECT_TRUE(none.output.empty());
  EXPECT_EQ(none.input.size(), 63u);

  Resampler one(48000);
  const auto in = ramp(64);
  one.push(in);
  ASSERT_EQ(one.output.size(), 1u);
  float a = 0.0f;
  for (std::size_t k = 0; k < kTapCount; ++k) a += one.taps[k] * in[k];
  EXPECT_EQ(one.output[0], a);  // weight 0: the filter centred on index 31, exactly
  EXPECT_EQ(one.input.size(), 61u);
  EXPECT_EQ(one.position, 31.0);
}

TEST(Resampler, At44100TheWeightsFollowTheFractionalPosition) {
  Resampler r(44100);
  r.push(ramp(72));
  // A linear ramp passes the symmetric filter unchanged, so each output is its read position:
  // 31 plus the weights 0, 0.75625, 0.5125 and 0.26875 on top of the whole part.
  ASSERT_EQ(r.output.size(), 4u);
  const double expected[] = {31.0, 33.75625, 36.5125, 39.26875};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(r.output[j], expected[j], 2e-4) << j;
  // The next position, 31 + 4 * 2.75625 = 42.025, would need index 74 of only 72 values. Eleven
  // values are dropped, leaving 61 and position 31.025.
  EXPECT_EQ(r.input.size(), 61u);
  EXPECT_NEAR(r.position, 31.025, 1e-12);
}

TEST(Resampler, At16kHzEveryBlockLeaves63ValuesAndPosition31) {
  Resampler r(16000);
  r.push(ramp(64));
  EXPECT_EQ(r.output.size(), 1u);
  // With step 1 each new value yields one sample and drops one value, so 63 stay behind whatever
  // the block size, and an empty block changes nothing.
  for (std::size_t block : {1u, 17u, 320u, 0u, 5u}) {
    r.push(std::vector<float>(block, 0.5f));
    EXPECT_EQ(r.input.size(), 63u);
    EXPECT_EQ(r.position, 31.0);
  }
}

TEST(Resampler, ConstantInputComesOutUnchanged) {
  for (std::uint32_t rate : {8000u, 16000u, 44100u, 48000u, 96000u}) {
    Resampler r(rate);
    // A fifth of a second gives a little under 3200 samples, since the ends lack a full window;
    // 8000 Hz gives 3074.
    r.push(std::vector<float>(rate / 5, -0.375f));
    ASSERT_GT(r.output.size(), 3000u) << rate;
    for (float v : r.output) ASSERT_NEAR(v, -0.375f, 1e-6) << rate;
  }
}

// The plain reading of the algorithm over the whole input, one output sample at a time.
std::vector<float> reference(std::uint32_t rate, const std::vector<float>& x) {
  const Taps taps = lowpass_taps(rate);
  const double step = static_cast<double>(rate) / 16000.0;
  std::vector<float> out;
  for (double position = 31.0;; position += step) {
    const auto i = static_cast<std::size_t>(position);
    if (i + 32 >= x.size()) break;
    const float* w = x.data() + i - 31;
    float a = 0.0f, b = 0.0f;
    for (std::size_t k = 0; k < 63; ++k) a += taps[k] * w[k];
    for (std::size_t k = 0; k < 63; ++k) b += taps[k] * w[k + 1];
    const auto t = static_cast<float>(position - static_cast<double>(i));
    // At t = 0 this form returns a exactly, so whole positions take the first window's sum without
    // rounding.
    out.push_back((b - a) * t + a);
  }
  return out;
}

TEST(Resampler, OutputFollowsThePlainReadingHoweverTheInputIsCut) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::uniform_int_distribution<std::size_t> block_size(0, 700);
  for (std::uint32_t rate : {44100u, 48000u, 22050u}) {
    std::vector<float> x(20000);
    for (auto& v : x) v = value(rng);

    Resampler whole(rate);
    whole.push(x);
    Resampler pieces(rate);
    for (std::size_t at = 0; at < x.size();) {
      // A size of 0 can be drawn, which tests an empty push between others; the loop still ends
      // because the next pass draws a new size.
      const std::size_t n = std::min(block_size(rng), x.size() - at);
      pieces.push(std::span<const float>(x).subspan(at, n));
      at += n;
    }
    // Positions are rebased after every block, so the repeated additions round a little
    // differently; the samples agree within that rounding.
    const auto plain = reference(rate, x);
    ASSERT_EQ(whole.output.size(), pieces.output.size()) << rate;
    // Equal lengths also show that push does not trim `output`: 22050 Hz yields more than 14000
    // samples here, beyond the 8000 that cap_output keeps.
    ASSERT_EQ(plain.size(), whole.output.size()) << rate;
    for (std::size_t m = 0; m < plain.size(); ++m) {
      ASSERT_NEAR(plain[m], whole.output[m], 1e-5) << rate << " at " << m;
      ASSERT_NEAR(plain[m], pieces.output[m], 1e-5) << rate << " at " << m;
    }
  }
}

TEST(Resampler, CountsSamplesAndKeepsThePeakIgnoringNaN) {
  Resampler r(48000);
  // The peak is a magnitude, taken here from -0.75. Four values are too few for a window, so no
  // sample comes out.
  r.push(std::vector<float>{0.25f, -0.75f, std::numeric_limits<float>::quiet_NaN(), 0.5f});
  EXPECT_EQ(r.samples, 4u);
  EXPECT_EQ(r.peak, 0.75f);
  EXPECT_EQ(r.input.size(), 4u);  // the NaN still enters the filter's input
  r.push(std::vector<float>{});
  EXPECT_EQ(r.samples, 4u);
  EXPECT_TRUE(r.output.empty());
}

TEST(Resampler, CapKeepsTheNewest8000) {
  Resampler r(16000);
  for (std::size_t size : {8000u, 8001u, 9000u}) {
    r.output.resize(size);
    for (std::size_t i = 0; i < size; ++i) r.output[i] = static_cast<float>(i);
    r.cap_output();
    ASSERT_EQ(r.output.size(), 8000u);
    // Dropping from the front keeps the latest audio: of 9000 samples the first 1000 go, so the
    // front is 1000 and the back 8999.
    EXPECT_EQ(r.output.front(), static_cast<float>(size - 8000));
    EXPECT_EQ(r.output.back(), static_cast<float>(size - 1));
  }
}

double tone_gain_db(std::uint32_t rate, double hz) {
  Resampler r(rate);
  std::vector<float> x(rate);  // 1 s
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * n / rate));
  r.push(x);
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t m = 1000; m < r.output.size(); ++m, ++count) sum += double(r.output[m]) * r.output[m];
  const double rms = std::sqrt(sum / count);
  // The level is relative to the RMS of the input sine, amplitude / sqrt(2), so 0 dB means an
  // unchanged tone.
  return 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
}

TEST(Resampler, PassesSpeechBandAndRejectsAboveTheCutOff) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    EXPECT_NEAR(tone_gain_db(rate, 1000), 0.0, 0.1) << rate;
    // Sampled at 16 kHz, a 10 kHz tone would fold down to 6 kHz. The RMS includes such folded
    // energy, so the limit covers aliasing too.
    EXPECT_LT(tone_gain_db(rate, 10000), -70.0) << rate;
  }
}


// The output's exact bits for a fixed input, cut into fixed blocks, at common device rates: a
// faster evaluation of the filter must give the same samples, not merely close ones. The digests
// were taken from the plain evaluation (two sums per output, products added in tap order).
std::uint64_t output_digest(std::uint32_t rate) {
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each platform, which the
  // standard library's distributions do not promise.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<float> x(3 * rate);  // 3 s
  for (auto& v : x) v = static_cast<float>(static_cast<std::int32_t>(next())) / 2147483648.0f;
  Resampler r(rate);
  std::vector<float> out;
  for (std::size_t at = 0; at < x.size();) {
    // Block sizes come from the same generator as the samples, so adding, removing or reordering a
    // draw changes the digests.
    const std::size_t n = std::min<std::size_t>(next() % 1200, x.size() - at);
    r.push(std::span<const float>(x).subspan(at, n));
    out.insert(out.end(), r.output.begin(), r.output.end());
    r.output.clear();
    at += n;
  }
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the samples' bits
  for (float v : out) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Bytes are taken by shifting, lowest first, so the digest does not depend on the machine's
    // byte order.
    for (int b = 0; b < 4; ++b) h = (h ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
  }
  return h ^ out.size();
}

TEST(Resampler, OutputBitsMatchTheStoredDigests) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t digest;
  };
  // A different summing order or fused multiply-adds can change the last bit of a sample and so
  // its digest, even where the tolerance tests above still pass.
  for (const auto& c : {Case{8000, 0xff725078b00414ceull}, Case{16000, 0xdd57b5a89b786c76ull},
                        Case{22050, 0x58dac081b9d2fee1ull}, Case{32000, 0x92cd2fa0f15177d3ull},
                        Case{44100, 0x46ffe5b893c2bc7bull}, Case{48000, 0x2f07765538ed4d21ull},
                        Case{96000, 0xd182bdb4795b3789ull}, Case{192000, 0xd9bd760991dfc59aull}}) {
    EXPECT_EQ(output_digest(c.rate), c.digest) << c.rate;
  }
}

}  // namespace
}  // namespace system_audio
