/*
 * Runs fixed inputs through the transcript helpers and compares the results exactly. Raw segment
 * text becomes cleaned text or nothing, ill-formed UTF-8 is repaired, a processor count becomes a
 * thread count, and whole JSON strings are compared, so key order and number format count too. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "offline_whisper/offline_whisper.h"
#include "offline_whisper/transcript_text.h"

using offline_whisper::clean_segment_text;
using offline_whisper::OfflineSegment;
using offline_whisper::OfflineTranscript;
using offline_whisper::serialize_transcript;

// Brackets nest: "a [b [c] d] e" loses everything from the first [ to its matching ], and the
// spaces around the gap shrink to one. An unclosed [ drops the rest, but a lone ] stays. Results
// under two characters are dropped, counted in characters and not bytes.
TEST(SegmentCleaning, BracketsWhiteSpaceAndLength) {
  struct Case {
    const char* raw;
    const char* want;  // nullptr: the segment is dropped
  } cases[] = {
      {" Hello  world. ", "Hello world."},
      {"[Music] Thanks [laughs] for coming", "Thanks for coming"},
      {"a [b [c] d] e", "a e"},
      {"price ] up", "price ] up"},
      {"wait [inaudible", "wait"},
      {"[Music]", nullptr},
      {" [ Applause ]  ", nullptr},
      {"I", nullptr},
      {" . ", nullptr},
      {"\xC3\xA9", nullptr},                 // one letter of two bytes
      {"OK", "OK"},
      {"\xE2\x99\xAA\xE2\x99\xAA", "\xE2\x99\xAA\xE2\x99\xAA"},  // two musical notes
      {"a\tb\nc\xC2\xA0" "d\xE3\x80\x80" "e", "a b c d e"},  // tab, line feed, no-break and ideographic space
      {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},            // a zero-width space is not white space
      {"(aside) {x} <y>", "(aside) {x} <y>"},
      {"\xFF" "x", "\xEF\xBF\xBD" "x"},      // a stray byte counts as one character
      {"\xFF", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto got = clean_segment_text(c.raw);
    if (c.want) {
      // Has to be ASSERT, since the next line reads the optional and that is undefined when it is
      // empty.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    } else {
      // The streamed *got is evaluated only on failure, which is exactly when a value exists.
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

// F0 9F 98 is a valid start of a sequence, so it collapses into one mark. E0 cannot be followed by
// 80, so each of those three bytes gets its own.
TEST(SegmentCleaning, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string raw;
    std::string want;
  } cases[] = {
      {"\xF0\x9F\x98", r},                    // a cut-off four-byte sequence: one subpart
      {"\xE0\x80\x80", r + r + r},            // overlong: the lead cannot take 0x80
      {"\xED\xA0\x80", r + r + r},            // a surrogate
      {"\xC0\xAF", r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
      {"a\xC3", "a" + r},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(offline_whisper::utf8_lossy(c.raw), c.want);
}

TEST(ThreadCount, LeavesOneProcessorFreeAndStopsAtEight) {
  // One processor still gives one thread, and zero gives 3 instead of that minimum.
  const std::pair<unsigned, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 4}, {8, 7}, {9, 8}, {64, 8}, {0, 3}};
  for (auto [processors, threads] : cases) EXPECT_EQ(offline_whisper::thread_count(processors), threads) << processors;
}

TEST(TranscriptJson, KeyOrderNumbersAndEscapes) {
  OfflineTranscript t;
  t.text = "Hello there. How are you?";
  t.segments = {OfflineSegment{35 / 100.0, 3.0, "Hello there."}, OfflineSegment{1234 / 100.0, 1250 / 100.0, "How are you?"}};
  t.duration_seconds = 48001 / 16000.0;
  // The keys are not in alphabetical order, and a whole number keeps its decimal: 3.0, not 3.
  EXPECT_EQ(serialize_transcript(t),
            R"({"text":"Hello there. How are you?","segments":[{"start":0.35,"end":3.0,"text":"Hello there."},)"
            R"({"start":12.34,"end":12.5,"text":"How are you?"}],"duration_seconds":3.0000625})");

  EXPECT_EQ(serialize_transcript(OfflineTranscript{"", {}, 17600 / 16000.0}),
            R"({"text":"","segments":[],"duration_seconds":1.1})");

  OfflineTranscript escaped{"q\"b\\\b\f\n\r\t\x01\x1f \xC3\xA9\xE2\x99\xAA", {}, 0.0};
  EXPECT_EQ(serialize_transcript(escaped),
            "{\"text\":\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f \xC3\xA9\xE2\x99\xAA\",\"segments\":[],\"duration_seconds\":0.0}");
}

TEST(StatusJson, KeyOrderAndEscapedPath) {
  offline_whisper::OfflineWhisperStatus s{true, false, "C:\\Program Files\\VevurIviru\\m.bin"};
  EXPECT_EQ(offline_whisper::to_json(s).dump(),
            R"({"available":true,"loaded":false,"model_path":"C:\\Program Files\\VevurIviru\\m.bin"})");
}
