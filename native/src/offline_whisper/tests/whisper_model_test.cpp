// The recogniser over the real whisper.cpp with a generated model file, through the command table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "fake_engine.h"
#include "wav_builder.h"

namespace {

using offline_whisper::OfflineWhisper;
using base::Json;
using testing_support::AnswerRecorder;

// whisper.cpp underneath, counting the models it creates.
class CountingEngine final : public offline_whisper::Engine {
 public:
  std::atomic<int> loads{0};
  std::shared_ptr<offline_whisper::EngineModel> load(std::span<const std::uint8_t> bytes) override {
    ++loads;
    return inner_->load(bytes);
  }
  std::unique_ptr<offline_whisper::EngineRun> new_run(const std::shared_ptr<offline_whisper::EngineModel>& m) override {
    return inner_->new_run(m);
  }

 private:
  std::shared_ptr<offline_whisper::Engine> inner_ = offline_whisper::whisper_engine();
};

struct Whisper : fake::ResourceDir {
  std::shared_ptr<CountingEngine> engine;
  explicit Whisper(std::shared_ptr<CountingEngine> e = std::make_shared<CountingEngine>())
      : ResourceDir(std::make_shared<OfflineWhisper>(e)), engine(std::move(e)) {}
};

const base::Bytes kSecond = wav_builder::mono16(std::vector<std::int16_t>(16000, 0));
const std::string kHelloWorld =
    R"({"text":"Hello world.","segments":[{"start":0.0,"end":30.0,"text":"Hello world."}],"duration_seconds":1.1})";

TEST(GeneratedModel, LoadsOnceForStatusWarmupsAndTranscriptions) {
  Whisper w;
  w.copy_model(VEV_TEST_MODEL);
  auto status = w.call("offline_whisper_status");
  EXPECT_EQ(status.json().dump(), R"({"available":true,"loaded":false,"model_path":")" + w.model.string() + "\"}");

  for (int i = 0; i < 2; ++i) {
    auto warm = w.call("offline_whisper_warmup");
    ASSERT_TRUE(warm.ok) << warm.json();
    EXPECT_TRUE(warm.json().is_null());
  }
  status = w.call("offline_whisper_status");
  EXPECT_EQ(status.json().dump(), R"({"available":true,"loaded":true,"model_path":")" + w.model.string() + "\"}");

  auto t = w.call("offline_whisper_transcribe", kSecond,
                  {{"x-language", "en"}, {"x-prompt", "This is a work meeting transcript."}});
  ASSERT_TRUE(t.ok) << t.json();
  EXPECT_EQ(t.json().dump(), kHelloWorld);
  EXPECT_EQ(w.engine->loads.load(), 1);
}

TEST(GeneratedModel, TwoTranscriptionsSentTogetherBothSucceed) {
  Whisper w;
  w.copy_model(VEV_TEST_MODEL);
  auto first = w.send("offline_whisper_transcribe", kSecond, {{"x-language", "en"}});
  auto second = w.send("offline_whisper_transcribe", kSecond, {{"x-language", "en"}});
  for (auto& rec : {first, second}) {
    auto a = rec->wait(std::chrono::seconds(120));
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->ok) << a->json();
    EXPECT_EQ(a->json().dump(), kHelloWorld);
  }
  // Both may have loaded (neither waits for the other's load); one model stays.
  EXPECT_GE(w.engine->loads.load(), 1);
  EXPECT_TRUE(w.call("offline_whisper_status").json()["loaded"].get<bool>());
}

TEST(GeneratedModel, AFileThatIsNotAModelFailsAndTheNextCallTriesAgain) {
  Whisper w;
  std::ifstream in(VEV_TEST_MODEL, std::ios::binary);
  const std::string model((std::istreambuf_iterator<char>(in)), {});
  // Cut inside a tensor, and cut just before the first tensor (whisper.cpp alone would accept the
  // latter as a model without weights).
  const std::string cut_short = model.substr(0, model.size() / 2);
  const std::size_t first_tensor = model.find("encoder.positional_embedding") - 5 * sizeof(std::int32_t);
  const std::string no_weights = model.substr(0, first_tensor);
  for (const std::string& bytes : {std::string("this is not a model"), cut_short, no_weights}) {
    w.write_model(bytes);
    auto a = w.call("offline_whisper_warmup");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json(), "could not load the offline transcription model: Failed to create a new whisper context.");
    EXPECT_FALSE(w.call("offline_whisper_status").json()["loaded"].get<bool>());
  }
  w.copy_model(VEV_TEST_MODEL);
  auto a = w.call("offline_whisper_transcribe", kSecond);
  ASSERT_TRUE(a.ok) << a.json();
  EXPECT_EQ(a.json().dump(), kHelloWorld);
}

TEST(GeneratedModel, AnExceptionInsideWhisperCppIsTheRunsErrorAndPoisonsNothing) {
  // whisper.cpp looks the blank token up with std::map::at when it suppresses blanks; a vocabulary
  // without one makes the recognition throw from inside the library.
  Whisper w;
  w.copy_model(VEV_TEST_MODEL_NO_BLANK);
  for (int i = 0; i < 2; ++i) {
    auto a = w.call("offline_whisper_transcribe", kSecond);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json(), "offline transcription failed: map::at");
  }
}

// Real speech needs a real model, which no package registry carries: point
// VEVURIVIRU_REAL_MODEL at ggml-base.en-q5_1.bin to run this check.
TEST(RealModel, TranscribesSpeech) {
  const char* real = std::getenv("VEVURIVIRU_REAL_MODEL");
  if (!real || !*real) GTEST_SKIP() << "VEVURIVIRU_REAL_MODEL is not set: no real speech model to check against";
  Whisper w;
  w.copy_model(real);
  std::ifstream in(VEV_WHISPER_SAMPLES "/jfk.wav", std::ios::binary);
  ASSERT_TRUE(in) << "the speech sample is missing";
  base::Bytes wav((std::istreambuf_iterator<char>(in)), {});
  auto a = w.call("offline_whisper_transcribe", wav, {{"x-language", "en"}});
  ASSERT_TRUE(a.ok) << a.json();
  std::string text = a.json()["text"].get<std::string>();
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(text.find("ask not what your country can do for you"), std::string::npos) << text;
  EXPECT_FALSE(a.json()["segments"].empty());
}

}  // namespace
