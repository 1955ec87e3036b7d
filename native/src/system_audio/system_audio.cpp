#include "system_audio/system_audio.h"

#include <pthread.h>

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

bool SystemAudioState::has_capture() {
  std::lock_guard lock(mu_);
  return capture_.has_value();
}

std::uint64_t SystemAudioState::ticket() { return next_ticket_.fetch_add(1); }

void SystemAudioState::end_openings_before(std::uint64_t ticket) {
  for (auto& o : opening_) {
    if (o.ticket >= ticket) continue;
    o.ended = true;
    o.stop->store(true);
  }
}

bool SystemAudioState::finish_opening(std::uint64_t ticket) {
  std::lock_guard lock(mu_);
  bool ended = false;
  std::erase_if(opening_, [&](const Opening& o) {
    if (o.ticket != ticket) return false;
    ended = o.ended;
    return true;
  });
  return ended;
}

void SystemAudioState::stop() { stop(ticket()); }

void SystemAudioState::stop(std::uint64_t ticket) {
  std::optional<CaptureHandle> handle;
  {
    std::lock_guard lock(mu_);
    latest_ = std::max(latest_, ticket);
    end_openings_before(ticket);
    if (capture_ && capture_->ticket < ticket) handle = std::exchange(capture_, std::nullopt);
  }
  if (handle) handle->stop_and_join();
}

base::Expected<std::uint32_t> SystemAudioState::start(ByteSink on_chunk, CaptureLog log) {
  return start(ticket(), std::move(on_chunk), std::move(log));
}

base::Expected<std::uint32_t> SystemAudioState::start(std::uint64_t ticket, ByteSink on_chunk, CaptureLog log) {
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::optional<CaptureHandle> previous;
  {
    std::lock_guard lock(mu_);
    if (ticket < latest_) {
      log_line(log, std::string("not capturing: ") + kStoppedBeforeStartError);
      return base::Error{kStoppedBeforeStartError};
    }
    latest_ = ticket;
    end_openings_before(ticket);  // every one of them is older
    previous = std::exchange(capture_, std::nullopt);
    opening_.push_back(Opening{ticket, stop_flag});
  }
  // Whatever way this start ends, it is no longer opening.
  struct Forget {
    SystemAudioState* self;
    std::uint64_t ticket;
    ~Forget() { (void)self->finish_opening(ticket); }
  } forget{this, ticket};

  if (previous) previous->stop_and_join();
  log_line(log, "start (platform linux)");

  auto [ack_sender, ack_receiver] = start_ack_queue();
  std::thread thread;
  try {
    CaptureInputs inputs{std::move(on_chunk), stop_flag, std::move(ack_sender), log};
    thread = std::thread(capture_thread, env_, std::move(inputs));
  } catch (const std::system_error& e) {
    return base::Error{e.code().message()};
  }
  CaptureHandle handle(stop_flag, std::move(thread), ticket);

  std::optional<StartAck> ack = ack_receiver.wait(*env_.clock, kStartTimeout);
  { auto gone = std::move(ack_receiver); }  // an answer sent after this is refused
  if (!ack) ack.emplace(base::Error{kStartTimeoutError});
  if (!ack->ok()) {
    // A later start or stop may have ended this one before its devices opened.
    const std::string why = finish_opening(ticket) ? std::string(kStoppedBeforeStartError) : ack->error();
    log_line(log, "not capturing: " + why);
    handle.stop_and_join();
    return base::Error{why};
  }

  std::optional<CaptureHandle> replaced;
  bool ended = false;
  try {
    std::lock_guard lock(mu_);
    std::erase_if(opening_, [&](const Opening& o) {
      if (o.ticket != ticket) return false;
      ended = o.ended;  // a later start or stop took effect while the devices opened
      return true;
    });
    if (!ended) replaced = std::exchange(capture_, std::move(handle));
  } catch (...) {
    handle.stop_and_join();
    throw;
  }
  if (ended) handle.stop_and_join();
  // Kept only for safety: a later start ends this one before it stores anything.
  if (replaced) replaced->stop_and_join();
  return ack->value();
}

}  // namespace system_audio
