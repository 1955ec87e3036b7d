/*
 * Keeps one PulseAudio context running on its own loop thread and lets other threads wait for it
 * with a deadline. open starts the loop, connects and waits until the context is ready or has
 * failed. on_state runs on the loop thread and signals each state change, which wakes wait_until;
 * finish uses the same wait for single operations. The context is touched under the loop's lock
 * once the loop runs, and the lock must be free again before the loop is stopped.
 */
#include "system_audio/pulse_connection.h"

#include <pulse/rtclock.h>

namespace system_audio {
namespace {

using std::chrono::steady_clock;

constexpr auto kOperationTimeout = std::chrono::seconds(5);
constexpr const char* kClientName = "VevurIviru system audio";

}  // namespace

std::string pulse_error(pa_context* ctx) { return pa_strerror(pa_context_errno(ctx)); }

base::Expected<std::unique_ptr<PulseConnection>> PulseConnection::open(const char* thread_name) {
  std::unique_ptr<PulseConnection> c(new PulseConnection);
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return base::Error{"could not create a PulseAudio main loop"};
  pa_threaded_mainloop_set_name(c->loop_, thread_name);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "VevurIviru");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  c->ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop_), kClientName, props);
  pa_proplist_free(props);
  if (!c->ctx_) return base::Error{"could not create a PulseAudio context"};
  pa_context_set_state_callback(c->ctx_, &PulseConnection::on_state, c.get());
  if (pa_threaded_mainloop_start(c->loop_) < 0) return base::Error{"could not start a PulseAudio main loop"};

  // Declared after c, so on an error return it is released before c's destructor runs, which takes
  // the lock itself and then joins the loop thread.
  Lock lock(*c);
  // Never start a sound server of our own: with no server there is nothing to record.
  if (pa_context_connect(c->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return base::Error{"could not connect to the PulseAudio server: " + pulse_error(c->ctx_)};
  }
  // settled only means that the waiting is over: a refused connection ends it too, so the state is
  // checked again below.
  const bool settled = c->wait_until(steady_clock::now() + kPulseConnectTimeout, [&] {
    auto s = pa_context_get_state(c->ctx_);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  });
  if (!settled) return base::Error{"timed out connecting to the PulseAudio server"};
  if (pa_context_get_state(c->ctx_) != PA_CONTEXT_READY) {
    return base::Error{"could not connect to the PulseAudio server: " + pulse_error(c->ctx_)};
  }
  return c;
}

PulseConnection::~PulseConnection() {
  if (!loop_) return;
  if (ctx_) {
    {
      Lock lock(*this);
      // Disconnecting changes the state too; with the callback still set, on_state would report
      // this deliberate close through on_lost.
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
  }
  pa_threaded_mainloop_stop(loop_);  // joins the loop's thread
  pa_threaded_mainloop_free(loop_);
}

// Call with the loop's lock held and never from the loop thread. The wait gives up the lock while
// sleeping and takes it back before done is evaluated again.
bool PulseConnection::wait_until(steady_clock::time_point deadline, const std::function<bool()>& done) {
  if (done()) return true;
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - steady_clock::now());
  if (left.count() <= 0) return false;
  struct Timer {
    PulseConnection* self;
    bool fired = false;
  } timer{this};
  pa_time_event* event = pa_context_rttime_new(
      ctx_, pa_rtclock_now() + static_cast<pa_usec_t>(left.count()),
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
        auto* t = static_cast<Timer*>(ud);
        t->fired = true;
        t->self->signal();
      },
      &timer);
  while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
  // timer lives on this stack frame, so the event must be gone before the function returns.
  if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
  // Asked once more, so a condition met just as the timer fired still counts.
  return done();
}

// Takes over the caller's reference to op, and a null op counts as failure. True means the
// operation is no longer running, not that it succeeded. Its callback should signal the loop, or
// the end may go unnoticed until the timer fires.
bool PulseConnection::finish(pa_operation* op) {
  if (!op) return false;
  const bool done = wait_until(steady_clock::now() + kOperationTimeout,
                               [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  if (!done) pa_operation_cancel(op);  // its callback will not run any more
  pa_operation_unref(op);
  return done;
}

void PulseConnection::on_state(pa_context* ctx, void* ud) {
  auto* self = static_cast<PulseConnection*>(ud);
  const auto state = pa_context_get_state(ctx);
  if (state == PA_CONTEXT_READY) self->was_ready_ = true;
  // Only a connection that was once ready can be lost; a failure while connecting is reported by
  // open instead. on_lost runs on the loop thread, so it must not wait on this connection.
  if (self->was_ready_ && !PA_CONTEXT_IS_GOOD(state) && self->on_lost) self->on_lost(pulse_error(ctx));
  self->signal();
}

}  // namespace system_audio
