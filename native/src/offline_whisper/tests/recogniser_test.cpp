// The recogniser over a scripted engine: model slot, run lock, error texts and the commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "fake_engine.h"
#include "wav_builder.h"

namespace offline_whisper {
// Reaches the model slot's lock, to stand in for a holder that failed.
struct OfflineWhisperTestAccess {
  // The throw leaves the scope that holds the guard, so the guard's destructor runs during
  // unwinding, sees one more uncaught exception than at its construction and sets the mark. The
  // catch then swallows the exception, and the test goes on with a poisoned slot.
  static void poison_model_slot(OfflineWhisper& w) {
    try {
      auto guard = w.model_mu_.lock();
      throw std::runtime_error("failed while holding the model slot");
    } catch (const std::runtime_error&) {
    }
  }
};
}  // namespace offline_whisper

namespace {

using offline_whisper::OfflineWhisper;
using base::Json;
using testing_support::AnswerRecorder;

// The two halves of the missing-model text; the tests put the full model path between them.
const std::string kMissing = "The offline transcription model is missing (";
const std::string kMissingTail = "). Reinstall the app \u2014 the model ships inside the installer.";

// A recogniser in its own resource folder that also keeps the scripted engine, so a test can
// change hooks and results after construction and read the counters later.
struct Recogniser : fake::ResourceDir {
  std::shared_ptr<fake::Engine> engine;
  // The base is built before the member, so e is copied into the recogniser first and moved from
  // only afterwards.
  explicit Recogniser(std::shared_ptr<fake::Engine> e = std::make_shared<fake::Engine>())
      : ResourceDir(std::make_shared<OfflineWhisper>(e)), engine(std::move(e)) {}

  // On failure the test is marked failed and a default status is returned, so the error result is
  // never dereferenced.
  offline_whisper::OfflineWhisperStatus status() {
    auto s = whisper->status(model_path());
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : offline_whisper::OfflineWhisperStatus{};
  }
  // Success reads as "ok", which lets one string comparison check both the outcome and the exact
  // error text.
  std::string warmup_error() {
    auto r = app::warmup_task(app, whisper);
    return r.ok() ? "ok" : r.error();
  }
  // Calls the task directly and hands back its result; tests that use send or call go through the
  // command table instead.
  base::Expected<Json> transcribe(const base::Bytes& wav, std::string language = "en",
                                   std::optional<std::string> prompt = std::nullopt) {
    return app::transcribe_task(app, whisper, wav, std::move(language), std::move(prompt));
  }
};

// One second at 16000 samples a second. The transcripts below report 1.1 seconds for it, that is
// 17600 samples, so decoding lengthens a clip this short.
const base::Bytes kSecond = wav_builder::mono16(std::vector<std::int16_t>(16000, 100));

TEST(ModelSlot, StatusBeforeAnyLoadLooksButDoesNotLoad) {
  Recogniser r;
  auto s = r.status();
  EXPECT_FALSE(s.available);
  EXPECT_FALSE(s.loaded);
  // Spelled out instead of built from kModelRelativePath, so changing that constant fails here.
  EXPECT_EQ(s.model_path, (r.root / "resources/models/ggml-base.en-q5_1.bin").string());
  r.write_model("MODEL");
  s = r.status();
  EXPECT_TRUE(s.available);
  EXPECT_FALSE(s.loaded);
  EXPECT_EQ(r.engine->loads.value(), 0);
}

TEST(ModelSlot, MissingModelThenRetrySucceeds) {
  Recogniser r;
  EXPECT_EQ(r.warmup_error(), kMissing + r.model.string() + kMissingTail);
  std::filesystem::create_directory(r.model);  // a folder is not a model
  EXPECT_EQ(r.warmup_error(), kMissing + r.model.string() + kMissingTail);
  auto t = r.transcribe(kSecond);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), kMissing + r.model.string() + kMissingTail);
  // The file check comes before the engine is asked, so none of the three failures counts as a
  // load.
  EXPECT_EQ(r.engine->loads.value(), 0);

  std::filesystem::remove(r.model);
  r.write_model("MODEL");
  EXPECT_EQ(r.warmup_error(), "ok");
  EXPECT_TRUE(r.status().loaded);
}

TEST(ModelSlot, LoadFailuresStoreNothingAndTheNextCallTriesAgain) {
  Recogniser r;
  r.write_model("not a model");
  EXPECT_EQ(r.warmup_error(), "could not load the offline transcription model: Failed to create a new whisper context.");
  EXPECT_FALSE(r.status().loaded);

  // An exception from inside the library is that step's failure, not a crash.
  r.write_model("MODEL");
  // The hook throws inside load, after the load was counted; guarded puts its prefix before the
  // exception's own text.
  r.engine->on_load = [] { throw std::length_error("vector::_M_default_append"); };
  EXPECT_EQ(r.warmup_error(), "could not load the offline transcription model: vector::_M_default_append");
  EXPECT_FALSE(r.status().loaded);

  r.engine->on_load = nullptr;
  EXPECT_EQ(r.warmup_error(), "ok");
  EXPECT_EQ(r.warmup_error(), "ok");
  EXPECT_EQ(r.engine->loads.value(), 3);  // two failures, then one load for both warm-ups
}

TEST(ModelSlot, AFileThatCannotBeReadNamesTheCause) {
  Recogniser r;
  // A regular file whose reading fails, even for root.
  std::filesystem::create_symlink("/proc/self/mem", r.model);
  // The link passes the regular-file check and opens, but the first read, at offset 0, fails. This
  // covers the read error, which is distinct from the missing-model text. It relies on Linux's
  // /proc.
  EXPECT_EQ(r.warmup_error(), "could not read the offline transcription model: Input/output error");
}

TEST(ModelSlot, StatusDuringALoadAnswersAtOnceWithLoadedFalse) {
  Recogniser r;
  r.write_model("MODEL");
  fake::Gate release;
  // Holds the load inside the engine until the gate opens, so the status call below surely falls
  // in the middle of it.
  r.engine->on_load = [&] { release.wait(); };
  auto rec = r.send("offline_whisper_warmup");
  ASSERT_TRUE(r.engine->loads.wait_for(1));

  const auto started = std::chrono::steady_clock::now();
  auto status = r.call("offline_whisper_status");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.json().dump(), R"({"available":true,"loaded":false,"model_path":")" + r.model.string() + "\"}");
  // Still no answer to the warm-up, which proves that status didn't wait for the load to end.
  EXPECT_FALSE(rec->peek().has_value());

  release.open();
  auto warmed = rec->wait();
  ASSERT_TRUE(warmed && warmed->ok);
  EXPECT_TRUE(warmed->json().is_null());
  EXPECT_TRUE(r.call("offline_whisper_status").json()["loaded"].get<bool>());
}

TEST(ModelSlot, TwoFirstLoadsBothLoadAndTheFirstStoredStays) {
  Recogniser r;
  r.write_model("MODEL");
  fake::Gate release;
  r.engine->on_load = [&] { release.wait(); };
  auto first = std::async(std::launch::async, [&] { return r.whisper->ensure_loaded(r.model_path()); });
  auto second = std::async(std::launch::async, [&] { return r.whisper->ensure_loaded(r.model_path()); });
  // Both loads are inside the engine at once. If the slot's lock were held during a load, the
  // second would never be counted and this wait would time out.
  ASSERT_TRUE(r.engine->loads.wait_for(2));  // neither waited for the other
  release.open();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok() && b.ok());
  // Each caller gets the model it loaded itself, even the one that found the slot already filled.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*r.engine->models_alive, 2);

  auto stored = r.whisper->ensure_loaded(r.model_path());
  ASSERT_TRUE(stored.ok());
  // Which thread stores first is up to the scheduler, so the test asks the slot and accepts either
  // model.
  const bool first_stored = *stored == *a;
  EXPECT_TRUE(first_stored || *stored == *b);
  // The caller whose model was not stored is done with it, and it goes.
  (first_stored ? b : a) = base::Error{"let go"};
  EXPECT_EQ(*r.engine->models_alive, 1);
  // Still two: the third ensure_loaded was answered from the slot.
  EXPECT_EQ(r.engine->loads.value(), 2);
}

// The two flags have separate sources: available looks at the disk on every call, loaded looks at
// the slot. Recognition needs the slot alone once it is filled.
TEST(ModelSlot, DeletingTheFileAfterALoadChangesOnlyAvailability) {
  Recogniser r;
  r.write_model("MODEL");
  ASSERT_EQ(r.warmup_error(), "ok");
  std::filesystem::remove(r.model);
  auto s = r.status();
  EXPECT_FALSE(s.available);
  EXPECT_TRUE(s.loaded);
  r.engine->segments = {{"Still here.", 0, 110}};
  auto t = r.transcribe(kSecond);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ((*t)["text"], "Still here.");
}

// The slot is filled first, to show that the mark outweighs a model that is there: loads fail and
// status reports it as not loaded.
TEST(ModelSlot, APoisonedSlotFailsLoadsAndReportsNotLoaded) {
  Recogniser r;
  r.write_model("MODEL");
  ASSERT_EQ(r.warmup_error(), "ok");
  offline_whisper::OfflineWhisperTestAccess::poison_model_slot(*r.whisper);
  EXPECT_EQ(r.warmup_error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(r.status().loaded);
}

TEST(Recognition, SegmentsAreCleanedJoinedAndTimed) {
  Recogniser r;
  r.write_model("MODEL");
  // Three of the five segments survive: "[Music]" and the lone "I" are dropped, outer spaces are
  // trimmed and the double space shrinks to one. The last end, 4800, lies past the three seconds
  // of audio and still comes out as 48.0, so times aren't clamped.
  r.engine->segments = {{" Hello there.", 35, 180}, {" [Music]", 180, 200}, {" How  are you?", 200, 350},
                        {"I", 350, 360}, {" Fine. ", 360, 4800}};
  // One sample more than three seconds, so the duration must come out as 48001 / 16000 =
  // 3.0000625, unrounded.
  auto t = r.transcribe(wav_builder::mono16(std::vector<std::int16_t>(48001, 0)));
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->dump(),
            R"({"text":"Hello there. How are you? Fine.","segments":[{"start":0.35,"end":1.8,"text":"Hello there."},)"
            R"({"start":2.0,"end":3.5,"text":"How are you?"},{"start":3.6,"end":48.0,"text":"Fine."}],)"
            R"("duration_seconds":3.0000625})");

  // When cleaning drops every segment the result is an empty transcript, not an error.
  r.engine->segments = {{"[inaudible]", 0, 100}};
  t = r.transcribe(kSecond);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->dump(), R"({"text":"","segments":[],"duration_seconds":1.1})");
}

TEST(Recognition, LanguagePromptAndThreadsReachTheEngine) {
  Recogniser r;
  r.write_model("MODEL");
  ASSERT_TRUE(r.transcribe(kSecond, " Xx-Ü ", std::nullopt).ok());
  // An empty prompt must stay distinct from no prompt: the engine sees an empty string here and
  // nullopt in the call above.
  ASSERT_TRUE(r.transcribe(kSecond, "en", "").ok());
  ASSERT_TRUE(r.transcribe(kSecond, "en", "This is a work meeting transcript.").ok());
  ASSERT_EQ(r.engine->params_seen.size(), 3u);
  EXPECT_EQ(r.engine->params_seen[0].language, " Xx-Ü ");  // unchanged: not trimmed, mapped or checked
  EXPECT_FALSE(r.engine->params_seen[0].prompt.has_value());
  EXPECT_EQ(r.engine->params_seen[1].prompt, std::optional<std::string>(""));
  EXPECT_EQ(r.engine->params_seen[2].prompt, std::optional<std::string>("This is a work meeting transcript."));
  EXPECT_EQ(r.engine->params_seen[2].threads, offline_whisper::thread_count(std::thread::hardware_concurrency()));
}

TEST(Recognition, FailuresOfTheRunAreReportedAndLeaveTheLockUsable) {
  Recogniser r;
  r.write_model("MODEL");
  auto model = r.whisper->ensure_loaded(r.model_path());
  ASSERT_TRUE(model.ok());
  const std::vector<float> samples(17600, 0.0f);
  // An empty span stands for the default samples, so the empty-input case further down has to call
  // transcribe directly.
  auto run = [&](std::span<const float> s = {}) {
    auto t = r.whisper->transcribe(*model, s.empty() ? std::span<const float>(samples) : s, "en", std::nullopt);
    return t.ok() ? std::string("ok") : t.error();
  };

  r.engine->new_run_fails = true;
  EXPECT_EQ(run(), "could not create a transcription state: Failed to create a new whisper context.");
  r.engine->new_run_fails = false;
  r.engine->on_new_run = [] { throw std::bad_alloc(); };
  EXPECT_EQ(run(), "could not create a transcription state: std::bad_alloc");
  r.engine->on_new_run = nullptr;

  EXPECT_EQ(r.whisper->transcribe(*model, {}, "en", std::nullopt).error(),
            "offline transcription failed: Input sample buffer was empty.");
  // Neither a failed state nor empty input reaches the engine's full.
  EXPECT_EQ(r.engine->fulls.value(), 0);

  r.engine->full_result = -7;
  EXPECT_EQ(run(), "offline transcription failed: Generic whisper error. Varies depending on the function. Error code: -7");
  r.engine->full_result = 0;
  r.engine->on_full = [](const auto&) { throw std::out_of_range("map::at"); };
  EXPECT_EQ(run(), "offline transcription failed: map::at");
  r.engine->on_full = nullptr;

  // Works after five failures: the exceptions were caught by guarded before they could leave the
  // scope holding the run lock, and the other failures were plain returns.
  EXPECT_EQ(run(), "ok");
  EXPECT_EQ(r.engine->runs_alive.load(), 0);  // every state was freed
}

TEST(Recognition, TwoTranscriptionsSentTogetherRunOneAfterTheOther) {
  Recogniser r;
  r.write_model("MODEL");
  r.engine->segments = {{"Done.", 0, 110}};
  fake::Gate release;
  r.engine->on_full = [&](const auto&) { release.wait(); };
  const std::vector<std::shared_ptr<AnswerRecorder>> answers = {r.send("offline_whisper_transcribe", kSecond),
                                                                 r.send("offline_whisper_transcribe", kSecond)};
  ASSERT_TRUE(r.engine->fulls.wait_for(1));
  // Gives the second request time to get past the lock if it could. The fake counts a run before
  // its hook blocks, so a second one inside full would show as 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(r.engine->fulls.value(), 1);  // the second waits for the run lock
  EXPECT_EQ(r.engine->runs_alive.load(), 1);
  release.open();
  for (auto& rec : answers) {
    auto a = rec->wait(std::chrono::seconds(10));
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->json().dump(), R"({"text":"Done.","segments":[{"start":0.0,"end":1.1,"text":"Done."}],"duration_seconds":1.1})");
  }
  EXPECT_EQ(r.engine->most_runs_alive.load(), 1);  // the second state was made after the first was freed
}

TEST(Recognition, ARunThatThrowsPoisonsTheRunLockForGood) {
  Recogniser r;
  r.write_model("MODEL");
  r.engine->segments = {{"Hello.", 0, 100}};
  // Segment text is read outside the guarded steps, so this exception escapes transcribe with the
  // lock held, unlike the one from on_full in the earlier failure test.
  r.engine->segment_text_throws = true;
  auto failed = r.call("offline_whisper_transcribe", kSecond);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json(), "transcription task failed: task panicked: segment text went missing");

  r.engine->segment_text_throws = false;
  // Twice, because reporting the poisoned lock must not clear the mark.
  for (int i = 0; i < 2; ++i) {
    auto again = r.call("offline_whisper_transcribe", kSecond);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.json(), "poisoned lock: another task failed inside");
  }
  EXPECT_EQ(r.engine->runs_alive.load(), 0);
  // The slot has a mutex of its own, so status and warm-up go on working while recognition stays
  // refused.
  EXPECT_TRUE(r.call("offline_whisper_status").json()["loaded"].get<bool>());  // the model slot is unharmed
  EXPECT_TRUE(r.call("offline_whisper_warmup").ok);
}

TEST(Recognition, ABodyThatIsNotAWavFailsBeforeTheModelIsTouched) {
  Recogniser r;
  r.write_model("MODEL");
  auto a = r.call("offline_whisper_transcribe", base::Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json(), "unreadable WAV audio: not a RIFF file");
  a = r.call("offline_whisper_transcribe", base::Bytes{});
  EXPECT_EQ(a.json(), "unreadable WAV audio: not a RIFF file");
  // Decoding comes first, so a bad body costs no load even though a model file is there.
  EXPECT_EQ(r.engine->loads.value(), 0);
  EXPECT_FALSE(r.status().loaded);
}

TEST(Recognition, HeadersReachTheRecogniser) {
  Recogniser r;
  r.write_model("MODEL");
  // Header names match in either case, and the values lose their outer spaces and tabs: " de\t"
  // arrives as "de".
  auto a = r.call("offline_whisper_transcribe", kSecond, {{"X-Language", " de\t"}, {"x-prompt", "  Meeting notes. "}});
  ASSERT_TRUE(a.ok) << a.json();
  // A language value with bytes outside ASCII falls back to "en", and a blank prompt becomes no
  // prompt, whereas a direct call passes both on unchanged.
  a = r.call("offline_whisper_transcribe", kSecond, {{"x-language", "fr\xC3\xA9"}, {"x-prompt", "   "}});
  ASSERT_TRUE(a.ok) << a.json();
  ASSERT_EQ(r.engine->params_seen.size(), 2u);
  EXPECT_EQ(r.engine->params_seen[0].language, "de");
  EXPECT_EQ(r.engine->params_seen[0].prompt, std::optional<std::string>("Meeting notes."));
  EXPECT_EQ(r.engine->params_seen[1].language, "en");
  EXPECT_FALSE(r.engine->params_seen[1].prompt.has_value());
}

}  // namespace
