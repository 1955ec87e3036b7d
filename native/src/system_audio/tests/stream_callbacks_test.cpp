/*
 * Tests the callbacks that an audio stream invokes: the data callback, which turns a buffer of
 * device samples into one mono float block and queues it, and the error callback, which updates
 * shared flags and the capture log. The data tests go through a helper that builds a callback for
 * a sample format, feeds it one buffer and drains the channel.
 */
#include "system_audio/stream_callbacks.h"

#include <gtest/gtest.h>

#include <limits>

#include "support.h"

namespace system_audio {
namespace {

using testing::log_messages;
using testing::TempDir;

// Runs one buffer through the data callback of `format` and returns the block it queued.
template <class T>
std::vector<CaptureBlock> downmix_through_callback(SampleFormat format, std::vector<T> samples,
                                                   std::size_t channels) {
  auto [sender, receiver] = block_channel();
  auto cb = make_data_callback(format, sender, channels);
  EXPECT_TRUE(cb.has_value());
  (*cb)(std::span<const T>(samples));
  // The callback queues before it returns, so draining needs no wait. Collecting all blocks lets
  // the tests see that one buffer gives exactly one.
  std::vector<CaptureBlock> blocks;
  while (auto b = receiver.try_receive()) blocks.push_back(*b);
  return blocks;
}

TEST(DataCallback, ConvertsEachFormatAndAveragesEachFrame) {
  using V = std::vector<float>;
  using Blocks = std::vector<V>;
  // Signed 16-bit samples are divided by 32768, so the first frame is (32767 - 32768) / 32768 / 2
  // = -2^-16.
  EXPECT_EQ((downmix_through_callback<std::int16_t>(SampleFormat::I16, {32767, -32768, 0, 16384}, 2)),
            (Blocks{V{-0x1p-16f, 0.25f}}));
  // Unsigned formats are centred first: 255 becomes (255 - 128) / 128 = 0.9921875.
  EXPECT_EQ((downmix_through_callback<std::uint8_t>(SampleFormat::U8, {0, 128, 255}, 1)),
            (Blocks{V{-1.0f, 0.0f, 0.9921875f}}));
  EXPECT_EQ((downmix_through_callback<std::uint16_t>(SampleFormat::U16, {0, 32768, 65535}, 1)),
            (Blocks{V{-1.0f, 0.0f, 0.999969482421875f}}));
  // The largest value reaches exactly 1.0 because float cannot hold 2147483647 / 2^31 and rounds
  // up.
  EXPECT_EQ((downmix_through_callback<std::int32_t>(SampleFormat::I32, {2147483647, -2147483647 - 1}, 1)),
            (Blocks{V{1.0f, -1.0f}}));
  // Each double is narrowed to float before the sum, so the expected value uses 0.1f and 0.3f.
  EXPECT_EQ((downmix_through_callback<double>(SampleFormat::F64, {0.1, 0.30000000000000004}, 2)),
            (Blocks{V{(0.1f + 0.3f) / 2.0f}}));
  // Values beyond 1 are not clamped: the 1.5 enters the average in full.
  EXPECT_EQ((downmix_through_callback<float>(SampleFormat::F32, {0.5f, -0.25f, 1.5f}, 3)),
            (Blocks{V{(0.5f - 0.25f + 1.5f) / 3.0f}}));
}

TEST(DataCallback, AShortLastFrameIsDividedByTheFullChannelCount) {
  auto blocks = downmix_through_callback<float>(SampleFormat::F32, {0.2f, 0.4f, 0.6f, 0.8f, 0.5f}, 2);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].size(), 3u);
  // The fifth sample is alone in its frame, and 0.5 / 2 = 0.25; dividing by the samples present
  // would give 0.5.
  EXPECT_EQ(blocks[0][2], 0.25f);
}

TEST(DataCallback, AnEmptyBufferStillSendsAnEmptyBlock) {
  auto blocks = downmix_through_callback<float>(SampleFormat::F32, {}, 2);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].empty());
}

TEST(DataCallback, OnlySixFormatsHaveOne) {
  for (auto f : {SampleFormat::I8, SampleFormat::I24, SampleFormat::I64, SampleFormat::U24, SampleFormat::U32,
                 SampleFormat::U64, SampleFormat::DsdU8, SampleFormat::DsdU16, SampleFormat::DsdU32}) {
    EXPECT_FALSE(make_data_callback(f, BlockSender(), 1).has_value()) << format_name(f);
  }
}

TEST(DataCallback, SendsAfterTheReceiverIsGoneAreDroppedQuietly) {
  auto [sender, receiver] = block_channel();
  auto cb = make_data_callback(SampleFormat::F32, sender, 1);
  { auto gone = std::move(receiver); }
  std::vector<float> samples{0.5f};
  (*cb)(std::span<const float>(samples));  // must neither block nor fail
  // A direct send reports the closed channel by returning false, while the callback above ignores
  // that result.
  EXPECT_FALSE(sender.send({1.0f}));
}

TEST(ErrorCallback, GlitchesAreCountedSilentlyOtherErrorsLogAndFail) {
  TempDir dir;
  auto log = open_capture_log(dir.path());
  ErrorCallbackState state{"Speakers", std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<std::atomic<std::uint64_t>>(0), log};
  on_stream_error(state, {StreamErrorKind::Glitch, "overrun"});
  on_stream_error(state, {StreamErrorKind::Glitch, "overrun"});
  EXPECT_EQ(state.glitches->load(), 2u);
  EXPECT_FALSE(state.failed->load());
  // Glitches leave no line in the log; log_messages also returns an empty list when the file does
  // not exist.
  EXPECT_TRUE(log_messages(dir.path() / kCaptureLogName).empty());

  on_stream_error(state, {StreamErrorKind::Other, "device unplugged"});
  // The failed flag is already set here, yet the second error is still logged.
  on_stream_error(state, {StreamErrorKind::Other, "still broken"});
  EXPECT_TRUE(state.failed->load());
  EXPECT_EQ(log_messages(dir.path() / kCaptureLogName),
            (std::vector<std::string>{"'Speakers' stream error: device unplugged", "'Speakers' stream error: still broken"}));
}

}  // namespace
}  // namespace system_audio
