// Offline speech recognition with whisper.cpp: one model per process, loaded on first use from the
// resource folder, and one recognition at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/types.h"
#include "offline_whisper/engine.h"
#include "offline_whisper/poison_mutex.h"

namespace offline_whisper {

// Where the model file is: asked at every load and status, never cached (the app's command glue
// answers with the resource folder joined with `kModelRelativePath`). Fails when the folder
// cannot be found; its text then leads the caller's error.
using ModelPathResolver = std::function<base::Expected<std::filesystem::path>()>;

// The model file, relative to the resource folder. The installer puts it there; the app never
// downloads, writes or unloads it.
inline constexpr const char* kModelRelativePath = "resources/models/ggml-base.en-q5_1.bin";

struct OfflineWhisperStatus {
  bool available = false;  // a regular file is at the model path
  bool loaded = false;     // the model slot holds a context
  std::string model_path;
};

struct OfflineSegment {
  double start = 0;  // seconds
  double end = 0;
  std::string text;
};

struct OfflineTranscript {
  std::string text;
  std::vector<OfflineSegment> segments;
  double duration_seconds = 0;
};

// {"available", "loaded", "model_path"} and {"text", "segments": [{"start", "end", "text"}],
// "duration_seconds"}, keys in this order.
base::Json to_json(const OfflineWhisperStatus& status);
base::Json to_json(const OfflineTranscript& transcript);
// Compact JSON text; numbers in their shortest round-trip form, whole numbers with ".0".
std::string serialize_transcript(OfflineTranscript transcript);

// Threads for one recognition given the logical processors the system reports (0: not reported):
// one fewer, at least 1 and at most 8; 3 when unknown.
int thread_count(unsigned logical_processors);

// The managed recogniser: a model slot and a run lock. Registered as one shared instance.
class OfflineWhisper {
 public:
  OfflineWhisper();  // over whisper.cpp
  explicit OfflineWhisper(std::shared_ptr<Engine> engine);

  // The loaded model, loading it first when the slot is empty. The slot's lock is never held while
  // the file is read or the model created, so two first loads may overlap; the first one stored
  // stays. A failed load stores nothing.
  base::Expected<std::shared_ptr<EngineModel>> ensure_loaded(const ModelPathResolver& model_path);

  // Never loads and never waits for a load.
  base::Expected<OfflineWhisperStatus> status(const ModelPathResolver& model_path);

  // One recognition under the run lock; a second caller waits until the first has ended.
  base::Expected<OfflineTranscript> transcribe(const std::shared_ptr<EngineModel>& model, std::span<const float> samples,
                                                const std::string& language, const std::optional<std::string>& prompt);

 private:
  friend struct OfflineWhisperTestAccess;

  std::shared_ptr<Engine> engine_;
  PoisonMutex model_mu_;
  std::shared_ptr<EngineModel> model_;  // guarded by model_mu_; filled at most once
  PoisonMutex run_lock_;
};

// The blocking work of `offline_whisper_transcribe`: decodes the WAV bytes (before the model is
// touched), loads the model if needed and recognises.
base::Expected<OfflineTranscript> transcribe_wav(OfflineWhisper& whisper, const ModelPathResolver& model_path,
                                                 base::Bytes wav, const std::string& language,
                                                 const std::optional<std::string>& prompt);

}  // namespace offline_whisper
