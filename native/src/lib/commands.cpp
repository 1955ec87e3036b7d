/*
 * Turns a named call into a call on the service table and answers it through the call's responder.
 * invoke_handler picks the command, answers the status query inline and spawns a coroutine for the
 * other four. Each coroutine checks its arguments, hands the slow part to the run time's
 * blocking() and answers after co_await, testing the join error before the service's own result.
 * The tasks hold a plain pointer to the service table, so the table must outlive them.
 */
#include "lib/commands.h"

#include <utility>

#include "lib/services.h"

namespace app {

using offline_whisper::OfflineWhisper;
using shell::Invoke;
using shell::Json;

// Each case label is the byte length of the names under it: "system_audio_stop" has 17 bytes. A
// renamed or added command must stand under its own length, or it falls through to None.
Command match_command(std::string_view name) {
  switch (name.size()) {
    case 17:
      if (name == "system_audio_stop") return Command::SystemAudioStop;
      break;
    case 18:
      if (name == "system_audio_start") return Command::SystemAudioStart;
      break;
    case 22:
      if (name == "offline_whisper_status") return Command::OfflineWhisperStatus;
      if (name == "offline_whisper_warmup") return Command::OfflineWhisperWarmup;
      break;
    case 26:
      if (name == "offline_whisper_transcribe") return Command::OfflineWhisperTranscribe;
      break;
    default:
      break;
  }
  return Command::None;
}

namespace {

// Answers with a JSON value, or with the converter's error when it cannot be written as JSON
// (text that is not valid UTF-8, say).
void respond_json(const Invoke& call, const Json& value) {
  try {
    (void)value.dump();
  } catch (const Json::exception& e) {
    call.responder.reject(std::string(e.what()));
    return;
  }
  call.responder.resolve(value);
}

// A raw byte body is passed on even when it is empty, but a JSON array that yields no bytes counts
// as no body: [] and ["a"] both end in kBodyError.
std::optional<shell::Bytes> transcription_body(const Invoke& call) {
  if (const auto* bytes = call.bytes()) return *bytes;
  const Json* json = call.json();
  if (!json || !json->is_array()) return std::nullopt;
  shell::Bytes bytes = json_body_bytes(*json);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// Taken here, as the call arrives: the blocking work may run in any order.
std::uint64_t ticket_on_arrival(const shell::AppHandle& app, const NativeServices& services) {
  return services.capture_ticket ? services.capture_ticket(app) : 0;
}

// Each task owns its call, so the responder lives until the task answers.

shell::Task stop_task(Invoke call, shell::AppHandle app, const NativeServices* s, std::uint64_t ticket) {
  auto work = app.runtime().blocking([s, app, ticket] { s->stop_capture(app, ticket); });
  auto joined = co_await work;
  if (!joined) {
    call.responder.reject(joined.error());
    co_return;
  }
  call.responder.resolve(nullptr);
}

// The channel is taken first, so a call with a missing or malformed "onChunk" is rejected before
// any capture work is queued.
shell::Task start_task(Invoke call, shell::AppHandle app, const NativeServices* s, std::uint64_t ticket) {
  auto channel = call.channel_arg("onChunk");
  if (!channel) {
    call.responder.reject(channel.error());
    co_return;
  }
  auto work = app.runtime().blocking([s, app, ticket, ch = *channel] { return s->start_capture(app, ticket, ch); });
  auto joined = co_await work;
  if (!joined) {
    call.responder.reject(joined.error());
    co_return;
  }
  // Two results are nested here: joined tells how the task ended, *joined is the service's own
  // answer. The rate exists only when both hold.
  auto& rate = *joined;
  if (!rate) {
    call.responder.reject(rate.error());
    co_return;
  }
  call.responder.resolve(*rate);
}

// A null return means the call has already been rejected, so the callers just leave; answering
// again would break the rule of one answer per call.
std::shared_ptr<OfflineWhisper> whisper_arg(const Invoke& call, const shell::AppHandle& app) {
  auto whisper = app.state<OfflineWhisper>();
  if (!whisper) call.responder.reject(call.arg_error("whisper", "state not managed for field `whisper`"));
  return whisper;
}

shell::Task warmup_command(Invoke call, shell::AppHandle app, const NativeServices* s) {
  auto whisper = whisper_arg(call, app);
  if (!whisper) co_return;
  // The lambda holds its own shared_ptr, which keeps the recogniser alive for as long as the work
  // does.
  auto work = app.runtime().blocking([s, app, whisper] { return s->warmup(app, whisper); });
  auto joined = co_await work;
  if (!joined) {
    call.responder.reject("warmup task failed: " + joined.error());
    co_return;
  }
  if (!*joined) {
    call.responder.reject(joined->error());
    co_return;
  }
  call.responder.resolve(nullptr);
}

shell::Task transcribe_command(Invoke call, shell::AppHandle app, const NativeServices* s) {
  auto whisper = whisper_arg(call, app);
  if (!whisper) co_return;
  auto body = transcription_body(call);
  if (!body) {
    call.responder.reject(std::string(kBodyError));
    co_return;
  }
  // A header that is absent, blank or not plain ASCII reads as missing: the language then falls
  // back to "en", while the prompt stays unset.
  std::string language = header_string(call.headers, "x-language").value_or("en");
  std::optional<std::string> prompt = header_string(call.headers, "x-prompt");
  call.body = Json();  // the bytes move into the work; do not keep a second copy alive
  auto work = app.runtime().blocking(
      [s, app, whisper, wav = std::move(*body), language = std::move(language), prompt = std::move(prompt)]() mutable {
        return s->transcribe(app, whisper, std::move(wav), std::move(language), std::move(prompt));
      });
  auto joined = co_await work;
  if (!joined) {
    call.responder.reject("transcription task failed: " + joined.error());
    co_return;
  }
  auto& result = *joined;
  if (!result) {
    call.responder.reject(result.error());
    co_return;
  }
  respond_json(call, *result);
}

}  // namespace

// False leaves the call untouched for the shell to answer. After true the call may have been moved
// into a task, so the caller must not read it again.
bool invoke_handler(Invoke& call, const shell::AppHandle& app, const NativeServices& services) {
  switch (match_command(call.command)) {
    case Command::None:
      return false;
    case Command::OfflineWhisperStatus: {
      auto whisper = whisper_arg(call, app);
      if (!whisper) return true;
      auto status = services.whisper_status(app, *whisper);
      if (!status) {
        call.responder.reject(status.error());
      } else {
        respond_json(call, *status);
      }
      return true;
    }
    case Command::SystemAudioStop:
      app.runtime().spawn(stop_task(std::move(call), app, &services, ticket_on_arrival(app, services)));
      return true;
    case Command::SystemAudioStart:
      app.runtime().spawn(start_task(std::move(call), app, &services, ticket_on_arrival(app, services)));
      return true;
    case Command::OfflineWhisperWarmup:
      app.runtime().spawn(warmup_command(std::move(call), app, &services));
      return true;
    case Command::OfflineWhisperTranscribe:
      app.runtime().spawn(transcribe_command(std::move(call), app, &services));
      return true;
  }
  return false;
}

// Built once on first use and kept until the process ends, so the pointers held by running tasks
// stay valid. The designated initialisers must follow the order in which the struct declares its
// members.
const NativeServices& NativeServices::real() {
  static const NativeServices services{
      .capture_ticket = app::capture_ticket,
      .start_capture = app::start_capture_task,
      .stop_capture = app::stop_capture_task,
      .whisper_status = app::whisper_status,
      .warmup = app::warmup_task,
      .transcribe = app::transcribe_task,
  };
  return services;
}

}  // namespace app
