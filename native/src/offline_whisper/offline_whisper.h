// Offline speech recognition with whisper.cpp: one model per process, one recognition at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/result.h"

namespace offline_whisper {

// The managed recogniser: a model slot and a run lock. Registered as one shared instance.
class OfflineWhisper {
 public:
  OfflineWhisper() = default;
};

// `offline_whisper_status`: {available, loaded, model_path}, in this key order. Never waits.
shell::Expected<shell::Json> status(const shell::AppHandle& app, OfflineWhisper& whisper);

// The blocking work of `offline_whisper_warmup`: makes sure the model is loaded.
shell::Expected<void> warmup_task(const shell::AppHandle& app, std::shared_ptr<OfflineWhisper> whisper);

// The blocking work of `offline_whisper_transcribe`: decodes the WAV bytes, loads the model if
// needed and recognises under the run lock. Answers {text, segments, duration_seconds}.
shell::Expected<shell::Json> transcribe_task(const shell::AppHandle& app, std::shared_ptr<OfflineWhisper> whisper,
                                             shell::Bytes wav, std::string language,
                                             std::optional<std::string> prompt);

}  // namespace offline_whisper
