// The glue between the page's commands and the modules below: it finds what the modules are
// given (the capture's log folder and managed state, the page's channel as the capture's byte
// sink, the recogniser's model path) and turns their answers into the commands' JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "offline_whisper/offline_whisper.h"
#include "shell/core/app.h"
#include "shell/core/invoke.h"

namespace app {

// Taken when a `system_audio_start` or `system_audio_stop` call arrives, before its blocking work
// is scheduled: starts and stops take effect in this order, however their threads run. A ticket of
// 0 below means none was taken: the call is then ordered when its work runs.
std::uint64_t capture_ticket(const shell::AppHandle& app);

// The blocking work of `system_audio_start`: opens the capture log in the app's log folder,
// stops any running capture and starts a new one that sends chunks on `on_chunk`. Resolves with
// the first opened device's sample rate.
shell::Expected<std::uint32_t> start_capture_task(const shell::AppHandle& app, std::uint64_t ticket,
                                                  shell::Channel on_chunk);

// The blocking work of `system_audio_stop`: stops the running capture, if any, and waits for it;
// a start that arrived earlier and is still opening its devices ends too.
void stop_capture_task(const shell::AppHandle& app, std::uint64_t ticket);

// The model file's full path: the resource folder, then resources/models/ggml-base.en-q5_1.bin.
shell::Expected<std::filesystem::path> resolve_model_path(const shell::AppHandle& app);

// The same, as the recogniser asks for it.
offline_whisper::ModelPathResolver model_path_resolver(const shell::AppHandle& app);

// `offline_whisper_status`: the status as JSON. Fails only when the path cannot be resolved.
shell::Expected<shell::Json> whisper_status(const shell::AppHandle& app, offline_whisper::OfflineWhisper& whisper);

// The blocking work of `offline_whisper_warmup`: makes sure the model is loaded.
shell::Expected<void> warmup_task(const shell::AppHandle& app, std::shared_ptr<offline_whisper::OfflineWhisper> whisper);

// The blocking work of `offline_whisper_transcribe`: decodes the WAV bytes (before the model is
// touched), loads the model if needed and recognises. Answers the transcript as JSON.
shell::Expected<shell::Json> transcribe_task(const shell::AppHandle& app,
                                             std::shared_ptr<offline_whisper::OfflineWhisper> whisper, shell::Bytes wav,
                                             std::string language, std::optional<std::string> prompt);

}  // namespace app
