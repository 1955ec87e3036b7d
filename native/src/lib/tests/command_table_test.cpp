/*
 * Runs the page's command table against fake services, so that routing, argument checks, body and
 * header decoding and the wording of errors are tested without a model or an audio device. A call
 * goes from the harness through `invoke_handler` to one of the replaceable functions in
 * `NativeServices`, and its answer comes back through a recorder. The fakes count their calls and
 * keep what they were given, which lets a test tell a refused request from one that reached the
 * work. Tests that need a failing service replace that function before they make the call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "lib/commands.h"
#include "test_support/calls.h"

using app::Command;
using app::NativeServices;
using shell::Json;
using testing_support::AnswerRecorder;

namespace {

// One app with its own run time and a set of fakes. The fakes capture `this`, so the harness must
// stay in place and outlive any work it started.
struct Harness {
  std::shared_ptr<shell::AppCore> core = std::make_shared<shell::AppCore>("com.example.test", 2);
  shell::AppHandle app{core};
  NativeServices services;
  // Atomic because the fakes may run on a worker thread while the test thread reads the counts.
  std::atomic<int> capture_starts{0};
  std::atomic<int> transcribes{0};
  // Plain fields without a lock: the fake writes them before it returns its result, and tests read
  // them only after `call` has waited for the answer.
  shell::Bytes last_wav;
  std::string last_language;
  std::optional<std::string> last_prompt;

  // A task may still hold the app for a moment after it answered; the run time must not end on
  // one of its own threads.
  ~Harness() {
    // Two owners are expected to remain, `core` and the handle in `app`; a higher count means a
    // task still holds on. The wait is bounded at 500 × 10 ms, about 5 seconds, so a stuck task
    // cannot hang the suite here.
    for (int i = 0; i < 500 && core.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  Harness() {
    // The fakes ignore the recogniser, but their signatures receive it, so the app has to have one
    // to hand over.
    core->states.manage(std::make_shared<offline_whisper::OfflineWhisper>());
    services.start_capture = [this](const shell::AppHandle&, std::uint64_t, shell::Channel) -> shell::Expected<std::uint32_t> {
      ++capture_starts;
      return 48000u;
    };
    services.stop_capture = [](const shell::AppHandle&, std::uint64_t) {};
    services.whisper_status = [](const shell::AppHandle&, offline_whisper::OfflineWhisper&) -> shell::Expected<Json> {
      return Json{{"available", true}, {"loaded", false}, {"model_path", "/m"}};
    };
    services.warmup = [](const shell::AppHandle&, auto) -> shell::Expected<void> { return {}; };
    services.transcribe = [this](const shell::AppHandle&, auto, shell::Bytes wav, std::string lang,
                                 std::optional<std::string> prompt) -> shell::Expected<Json> {
      ++transcribes;
      last_wav = std::move(wav);
      last_language = std::move(lang);
      last_prompt = std::move(prompt);
      return Json{{"text", "hi"}, {"segments", Json::array()}, {"duration_seconds", 1.1}};
    };
  }

  // Calls a command and waits for its answer. `handled` tells whether the table took the name.
  std::optional<AnswerRecorder::Answer> call(const std::string& name, shell::Payload body, shell::Headers headers = {},
                                             bool* handled = nullptr) {
    auto rec = testing_support::send([&](shell::Invoke& inv) { return app::invoke_handler(inv, app, services); },
                                     {name, std::move(body), std::move(headers), "floater"});
    // Set before the wait, since an empty result alone does not say whether the name was refused
    // or no answer came.
    if (handled) *handled = rec != nullptr;
    if (!rec) return std::nullopt;
    return rec->wait();
  }
};

}  // namespace

// The near misses each differ in one way: letter case, one character short, one too many, and a
// wrong last letter at the right length. Together they catch a match by prefix, by length or
// without regard to case.
TEST(CommandTable, MatchesExactNamesOnly) {
  struct Case {
    const char* name;
    Command expected;
  } cases[] = {
      {"system_audio_stop", Command::SystemAudioStop},
      {"system_audio_start", Command::SystemAudioStart},
      {"offline_whisper_status", Command::OfflineWhisperStatus},
      {"offline_whisper_warmup", Command::OfflineWhisperWarmup},
      {"offline_whisper_transcribe", Command::OfflineWhisperTranscribe},
      {"System_audio_stop", Command::None},
      {"system_audio_sto", Command::None},
      {"system_audio_stopp", Command::None},
      {"OFFLINE_WHISPER_STATUS", Command::None},
      {"offline_whisper_statux", Command::None},
      {"", Command::None},
  };
  for (const auto& c : cases) EXPECT_EQ(app::match_command(c.name), c.expected) << c.name;
}

TEST(CommandTable, UnknownNamesAreNotHandled) {
  Harness h;
  // Starts as true so that the check passes only if the call really wrote false.
  bool handled = true;
  h.call("system_audio_sto", Json::object(), {}, &handled);
  EXPECT_FALSE(handled);
  h.call("Offline_whisper_status", Json::object(), {}, &handled);
  EXPECT_FALSE(handled);
}

// 300 is 0x12C, so its low byte 0x2C, or 44, is kept. The negative number, the fraction and the
// string are dropped rather than turned into zeros, which leaves three bytes out of six elements.
TEST(CommandTable, JsonBodyBytesKeepsNonNegativeIntegersLowByte) {
  EXPECT_EQ(app::json_body_bytes(Json::parse(R"([82, 73, 300, -1, 2.5, "a"])")), (shell::Bytes{82, 73, 44}));
  EXPECT_TRUE(app::json_body_bytes(Json::array()).empty());
  EXPECT_TRUE(app::json_body_bytes(Json::object()).empty());
}

TEST(CommandTable, TranscribeTakesArrayBodyBytes) {
  Harness h;
  auto a = h.call("offline_whisper_transcribe", Json::parse(R"([82, 73, 300, -1, 2.5, "a"])"));
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(h.last_wav, (shell::Bytes{82, 73, 44}));
}

// The last body is an array with elements, but none of them yields a byte, so it is refused just
// like an empty one.
TEST(CommandTable, TranscribeRefusesBodiesWithoutBytes) {
  for (const char* body : {"[]", "{}", "\"text\"", "[-1, 2.5]"}) {
    Harness h;
    auto a = h.call("offline_whisper_transcribe", Json::parse(body));
    ASSERT_TRUE(a) << body;
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->json(), Json(app::kBodyError)) << body;
    EXPECT_EQ(h.transcribes.load(), 0) << "nothing else runs for " << body;
  }
}

// Unlike an empty JSON array, a raw body of zero bytes is accepted and passed on; judging it is
// left to the transcription itself.
TEST(CommandTable, EmptyRawBodyGoesToTheDecoder) {
  Harness h;
  auto a = h.call("offline_whisper_transcribe", shell::Bytes{});
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(h.transcribes.load(), 1);
  EXPECT_TRUE(h.last_wav.empty());
}

// Names match in any letter case, and spaces and tabs around the value are trimmed. A value that
// is empty after trimming, or that holds a non-ASCII byte or an inner control character, counts as
// absent as a whole.
TEST(CommandTable, HeaderStringRules) {
  struct Case {
    shell::Headers headers;
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"X-Language", " de "}}, "x-language", "de"},
      {{{"x-language", "\tfr\t"}}, "x-language", "fr"},
      {{{"x-language", ""}}, "x-language", std::nullopt},
      {{{"x-language", "d\xc3\xa9"}}, "x-language", std::nullopt},
      {{{"x-language", "de\x01"}}, "x-language", std::nullopt},
      {{{"x-prompt", "   "}}, "x-prompt", std::nullopt},
      {{{"x-prompt", " Quarterly review "}}, "x-prompt", "Quarterly review"},
      {{}, "x-prompt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::header_string(c.headers, c.name), c.expected) << c.name;
}

TEST(CommandTable, TranscribeHeadersDefaultLanguageAndPrompt) {
  Harness h;
  ASSERT_TRUE(h.call("offline_whisper_transcribe", shell::Bytes{1, 2}, {{"x-language", "  "}, {"x-prompt", " \t "}}));
  // The default also proves that the work ran, since `last_language` starts out empty;
  // `last_prompt` would be absent either way.
  EXPECT_EQ(h.last_language, "en");
  EXPECT_EQ(h.last_prompt, std::nullopt);
  ASSERT_TRUE(h.call("offline_whisper_transcribe", shell::Bytes{1, 2}, {{"X-LANGUAGE", " de "}, {"X-Prompt", "Acme"}}));
  EXPECT_EQ(h.last_language, "de");
  EXPECT_EQ(h.last_prompt, "Acme");
}

// The call is built by hand because `Harness::call` waits, which would hide an answer that came
// late from another thread.
TEST(CommandTable, StatusIsAnsweredInlineFromAnyWindow) {
  Harness h;
  auto rec = std::make_shared<AnswerRecorder>();
  shell::Invoke inv;
  inv.command = "offline_whisper_status";
  inv.window = "floater";
  inv.body = Json::object();
  inv.responder = shell::Responder(rec, inv.command);
  ASSERT_TRUE(app::invoke_handler(inv, h.app, h.services));
  auto a = rec->peek();  // already answered when the handler returned
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->json().dump(), R"({"available":true,"loaded":false,"model_path":"/m"})");
}

// A JSON string can hold these bytes, which are never valid UTF-8; the error arises only when the
// result is turned into text. It must reach the page as a rejection.
TEST(CommandTable, ResultThatIsNotJsonRejectsWithConverterText) {
  Harness h;
  h.services.whisper_status = [](const shell::AppHandle&, offline_whisper::OfflineWhisper&) -> shell::Expected<Json> {
    return Json{{"available", true}, {"loaded", false}, {"model_path", "\xff\xfe"}};
  };
  auto a = h.call("offline_whisper_status", Json::object());
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_NE(a->json().get<std::string>().find("invalid UTF-8"), std::string::npos);
}

TEST(CommandTable, StartWithoutChannelRejectsWithArgumentErrorAndStartsNothing) {
  Harness h;
  for (const char* body : {R"({})", R"({"onChunk": 5})"}) {
    auto a = h.call("system_audio_start", Json::parse(body));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    const auto text = a->json().get<std::string>();
    EXPECT_NE(text.find("onChunk"), std::string::npos) << text;
    EXPECT_NE(text.find("system_audio_start"), std::string::npos) << text;
  }
  // Checked after both bodies, a missing channel and one of the wrong type, so neither may have
  // started a capture.
  EXPECT_EQ(h.capture_starts.load(), 0);
}

// An exception thrown in the work becomes a rejection with the command's own prefix, as in "warmup
// task failed: task panicked: boom". Stopping the capture adds no prefix.
TEST(CommandTable, FailedBlockingWorkBecomesTheRunTimeText) {
  struct Case {
    const char* command;
    const char* prefix;
  } cases[] = {
      {"offline_whisper_warmup", "warmup task failed: "},
      {"offline_whisper_transcribe", "transcription task failed: "},
      {"system_audio_stop", ""},
  };
  for (const auto& c : cases) {
    Harness h;
    h.services.warmup = [](const shell::AppHandle&, auto) -> shell::Expected<void> { throw std::runtime_error("boom"); };
    h.services.transcribe = [](const shell::AppHandle&, auto, shell::Bytes, std::string,
                               std::optional<std::string>) -> shell::Expected<Json> { throw std::runtime_error("boom"); };
    h.services.stop_capture = [](const shell::AppHandle&, std::uint64_t) { throw std::runtime_error("boom"); };
    // Transcription needs at least a raw body here: an empty object would be refused before the
    // throwing service ran.
    auto a = h.call(c.command, std::string(c.command) == "offline_whisper_transcribe" ? shell::Payload(shell::Bytes{1})
                                                                                        : shell::Payload(Json::object()));
    ASSERT_TRUE(a) << c.command;
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->json(), Json(std::string(c.prefix) + "task panicked: boom")) << c.command;
  }
}

// A returned error, unlike a thrown one, gets no prefix. The stop at the end shows the other
// outcome: work without a result answers JSON null.
TEST(CommandTable, ServiceErrorsPassThroughUnchanged) {
  Harness h;
  h.services.warmup = [](const shell::AppHandle&, auto) -> shell::Expected<void> {
    return shell::Error{"could not load the offline transcription model: bad magic"};
  };
  auto a = h.call("offline_whisper_warmup", Json::object());
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->json(), Json("could not load the offline transcription model: bad magic"));
  auto stop = h.call("system_audio_stop", Json::object());
  ASSERT_TRUE(stop && stop->ok);
  EXPECT_TRUE(stop->json().is_null());
}
