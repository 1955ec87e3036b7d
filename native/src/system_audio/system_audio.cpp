#include "system_audio/system_audio.h"

#include <pthread.h>

#include <stdexcept>
#include <system_error>
#include <utility>

#include "system_audio/capture.h"
#include "system_audio/pulse_host.h"

namespace system_audio {

namespace {

CaptureEnv default_env() {
  return CaptureEnv{[] { return make_pulse_host(); }, steady_clock()};
}

// The thread's entry: a failure inside the capture ends this thread, never the process, and
// releases the thread's inputs (the acknowledgement among them) on the way out.
void capture_thread(CaptureEnv env, CaptureInputs inputs) {
  pthread_setname_np(pthread_self(), "system-audio");
  const CaptureLog log = inputs.log;
  try {
    auto host = env.host();
    capture_loop(*host, *env.clock, std::move(inputs));
  } catch (const std::exception& e) {
    log_line(log, std::string("capture ended by an internal failure: ") + e.what());
  } catch (...) {
    log_line(log, "capture ended by an internal failure");
  }
}

}  // namespace

SystemAudioState::SystemAudioState() : SystemAudioState(default_env()) {}

SystemAudioState::SystemAudioState(CaptureEnv env) : env_(std::move(env)) {}

SystemAudioState::~SystemAudioState() = default;

void SystemAudioState::CaptureHandle::stop_and_join() {
  stop->store(true);
  if (thread.joinable()) thread.join();
}

std::optional<SystemAudioState::CaptureHandle> SystemAudioState::take() {
  std::lock_guard lock(mu_);
  return std::exchange(capture_, std::nullopt);
}

bool SystemAudioState::has_capture() {
  std::lock_guard lock(mu_);
  return capture_.has_value();
}

void SystemAudioState::stop() {
  auto handle = take();
  if (!handle) return;
  handle->stop_and_join();
}

shell::Expected<std::uint32_t> SystemAudioState::start(shell::Channel on_chunk, CaptureLog log) {
  stop();
  log_line(log, "start (platform linux)");

  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  auto [ack_sender, ack_receiver] = start_ack_queue();
  std::thread thread;
  try {
    CaptureInputs inputs{std::move(on_chunk), stop_flag, std::move(ack_sender), log};
    thread = std::thread(capture_thread, env_, std::move(inputs));
  } catch (const std::system_error& e) {
    return shell::Error{e.code().message()};
  }
  CaptureHandle handle(std::move(stop_flag), std::move(thread));

  std::optional<StartAck> ack = ack_receiver.wait(*env_.clock, kStartTimeout);
  { auto gone = std::move(ack_receiver); }  // an answer sent after this is refused
  if (!ack) ack.emplace(shell::Error{kStartTimeoutError});
  if (!ack->ok()) {
    log_line(log, "not capturing: " + ack->error());
    handle.stop_and_join();
    return shell::Error{ack->error()};
  }

  std::optional<CaptureHandle> replaced;
  try {
    std::lock_guard lock(mu_);
    replaced = std::exchange(capture_, std::move(handle));
  } catch (...) {
    handle.stop_and_join();
    throw;
  }
  // A start that overlapped with this one stored its capture while this one waited.
  if (replaced) replaced->stop_and_join();
  return ack->value();
}

shell::Expected<std::uint32_t> start_capture_task(const shell::AppHandle& app, shell::Channel on_chunk) {
  std::optional<std::filesystem::path> folder;
  if (auto dir = app.path().app_log_dir()) folder = std::move(*dir);
  CaptureLog log = open_capture_log(folder);
  auto state = app.state<SystemAudioState>();
  if (!state) throw std::logic_error("the capture state is not managed");
  return state->start(std::move(on_chunk), std::move(log));
}

void stop_capture_task(const shell::AppHandle& app) {
  auto state = app.state<SystemAudioState>();
  if (!state) throw std::logic_error("the capture state is not managed");
  state->stop();
}

}  // namespace system_audio
