// The app's own native commands: capture and offline recognition. The shell hands every call
// without a plugin prefix to `invoke_handler`, which matches the name, takes the arguments in a
// fixed order and answers the call once, inline or from a task on the async run time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/request.h"
#include "offline_whisper/offline_whisper.h"
#include "shell/core/app.h"
#include "shell/core/invoke.h"

namespace app {

// The services behind the five commands. `real()` binds the capture and recogniser modules;
// tests bind their own.
struct NativeServices {
  // Taken as a start or stop call arrives; the two carry it to their work. Unset: every ticket is 0.
  std::function<std::uint64_t(const shell::AppHandle&)> capture_ticket;
  std::function<shell::Expected<std::uint32_t>(const shell::AppHandle&, std::uint64_t ticket, shell::Channel)>
      start_capture;
  std::function<void(const shell::AppHandle&, std::uint64_t ticket)> stop_capture;
  std::function<shell::Expected<shell::Json>(const shell::AppHandle&, offline_whisper::OfflineWhisper&)> whisper_status;
  std::function<shell::Expected<void>(const shell::AppHandle&, std::shared_ptr<offline_whisper::OfflineWhisper>)> warmup;
  std::function<shell::Expected<shell::Json>(const shell::AppHandle&, std::shared_ptr<offline_whisper::OfflineWhisper>,
                                             shell::Bytes, std::string, std::optional<std::string>)>
      transcribe;

  static const NativeServices& real();
};

// The command a name selects, matched by byte length first and then by its bytes.
enum class Command { None, SystemAudioStop, SystemAudioStart, OfflineWhisperStatus, OfflineWhisperWarmup, OfflineWhisperTranscribe };
Command match_command(std::string_view name);

// True when the name is one of the five commands; the call is then answered by the command.
// False for any other name (the shell answers "not found"). Never blocks on a task.
bool invoke_handler(shell::Invoke& call, const shell::AppHandle& app, const NativeServices& services);

inline constexpr const char* kBodyError = "expected the WAV bytes as the request body";

}  // namespace app
