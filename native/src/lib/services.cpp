#include "lib/services.h"

#include <span>
#include <stdexcept>
#include <utility>

#include "system_audio/capture_log.h"
#include "system_audio/system_audio.h"

namespace app {

namespace fs = std::filesystem;
using offline_whisper::OfflineWhisper;
using shell::Error;
using shell::Expected;
using shell::Json;

namespace {

std::shared_ptr<system_audio::SystemAudioState> capture_state(const shell::AppHandle& app) {
  auto state = app.state<system_audio::SystemAudioState>();
  if (!state) throw std::logic_error("the capture state is not managed");
  return state;
}

}  // namespace

// Without the state (never in the app) the call fails in its work, where failures are answered.
std::uint64_t capture_ticket(const shell::AppHandle& app) {
  auto state = app.state<system_audio::SystemAudioState>();
  return state ? state->ticket() : 0;
}

shell::Expected<std::uint32_t> start_capture_task(const shell::AppHandle& app, std::uint64_t ticket,
                                                  shell::Channel on_chunk) {
  std::optional<fs::path> folder;
  if (auto dir = app.path().app_log_dir()) folder = std::move(*dir);
  system_audio::CaptureLog log = system_audio::open_capture_log(folder);
  auto state = capture_state(app);
  // A delivery fails once the page is gone or reloaded; the capture then ends by itself.
  auto sink = [channel = std::move(on_chunk)](std::span<const std::uint8_t> bytes) { return channel.send(bytes); };
  // Ticket 0: none was taken on arrival, so the call is ordered as it runs.
  return state->start(ticket ? ticket : state->ticket(), std::move(sink), std::move(log));
}

void stop_capture_task(const shell::AppHandle& app, std::uint64_t ticket) {
  auto state = capture_state(app);
  state->stop(ticket ? ticket : state->ticket());
}

Expected<fs::path> resolve_model_path(const shell::AppHandle& app) {
  auto dir = app.path().resource_dir();
  if (!dir) return Error{"could not resolve the bundled model path: " + dir.error()};
  return *dir / fs::path(offline_whisper::kModelRelativePath);
}

offline_whisper::ModelPathResolver model_path_resolver(const shell::AppHandle& app) {
  return [app] { return resolve_model_path(app); };
}

Expected<Json> whisper_status(const shell::AppHandle& app, OfflineWhisper& whisper) {
  auto s = whisper.status(model_path_resolver(app));
  if (!s) return Error{s.error()};
  return offline_whisper::to_json(*s);
}

Expected<void> warmup_task(const shell::AppHandle& app, std::shared_ptr<OfflineWhisper> whisper) {
  auto model = whisper->ensure_loaded(model_path_resolver(app));
  if (!model) return Error{model.error()};
  return {};  // the slot keeps its own share
}

Expected<Json> transcribe_task(const shell::AppHandle& app, std::shared_ptr<OfflineWhisper> whisper, shell::Bytes wav,
                               std::string language, std::optional<std::string> prompt) {
  auto transcript =
      offline_whisper::transcribe_wav(*whisper, model_path_resolver(app), std::move(wav), language, prompt);
  if (!transcript) return Error{transcript.error()};
  return offline_whisper::to_json(*transcript);
}

}  // namespace app
