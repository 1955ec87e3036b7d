/*
 * Passes each call's answer to its sink at most once, whichever copy of a responder speaks first,
 * and reads arguments out of the call body. Copies of a responder share one State, whose atomic
 * flag decides between competing answers and whose destructor rejects the call if nobody claimed
 * it. The argument readers return errors as values and build on each other: channel_arg calls arg,
 * then turns the checked id into a channel through the call's factory.
 */
#include "shell/core/invoke.h"

#include <atomic>
#include <mutex>

#include "shell/core/text.h"

namespace shell {

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

struct Responder::State {
  std::shared_ptr<ResponseSink> sink;
  std::string command;
  std::atomic<bool> done{false};

  // exchange returns the old flag, so of several racing threads one gets true here; a separate
  // load and store could let two through.
  bool claim() { return !done.exchange(true); }

  ~State() {
    if (sink && claim()) {
      sink->answer(false, Json("command " + command + " ended without an answer"));
    }
  }
};

Responder::Responder(std::shared_ptr<ResponseSink> sink, std::string command)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->command = std::move(command);
}

void Responder::resolve(Json value) const {
  if (state_ && state_->claim()) state_->sink->answer(true, std::move(value));
}

void Responder::resolve_bytes(Bytes bytes) const {
  if (state_ && state_->claim()) state_->sink->answer(true, std::move(bytes));
}

void Responder::reject(Json value) const {
  if (state_ && state_->claim()) state_->sink->answer(false, std::move(value));
}

bool Responder::answered() const { return state_ && state_->done.load(); }

namespace {
class FunctionSink final : public ChannelSink {
 public:
  explicit FunctionSink(std::function<bool(ChannelMessage)> fn) : fn_(std::move(fn)) {}
  bool deliver(std::uint64_t, ChannelMessage message) override {
    std::lock_guard lock(mu_);  // keeps deliveries ordered, as the real transport does
    // The lock is held while fn_ runs and is not recursive, so fn_ must not send on the same
    // channel.
    return fn_(std::move(message));
  }

 private:
  std::mutex mu_;
  std::function<bool(ChannelMessage)> fn_;
};
}  // namespace

Channel Channel::to_function(std::function<bool(ChannelMessage)> fn, std::uint64_t id) {
  return Channel(std::make_shared<FunctionSink>(std::move(fn)), id);
}

bool Channel::send(std::span<const std::uint8_t> bytes) const {
  // The bytes are copied into the message, so the caller may reuse its buffer once this returns.
  return sink_ && sink_->deliver(id_, Bytes(bytes.begin(), bytes.end()));
}

bool Channel::send(const Json& value) const { return sink_ && sink_->deliver(id_, value); }

std::string Invoke::arg_error(std::string_view name, std::string_view why) const {
  return "invalid args `" + std::string(name) + "` for command `" + command + "`: " + std::string(why);
}

Expected<Json> Invoke::arg(std::string_view name) const {
  const Json* j = json();
  if (!j || !j->is_object()) return Error{arg_error(name, "the arguments are not a JSON object")};
  auto it = j->find(name);
  if (it == j->end()) return Error{arg_error(name, "missing required key " + std::string(name))};
  return *it;
}

Expected<Channel> Invoke::channel_arg(std::string_view name) const {
  auto value = arg(name);
  if (!value) return Error{value.error()};
  const Json& v = *value;
  // contains comes first because a const Json must not be indexed by a missing key; -1, 1.5 and
  // "7" all fail the unsigned test.
  if (!v.is_object() || !v.contains("__channel__") || !v["__channel__"].is_number_unsigned()) {
    return Error{arg_error(name, "expected a channel reference")};
  }
  if (!channels) return Error{arg_error(name, "channels are not available to this call")};
  return channels->channel(v["__channel__"].get<std::uint64_t>());
}

}  // namespace shell
