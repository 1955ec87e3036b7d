// The call helper for tests: sends one call as the page would (command, window, body, headers)
// to whatever takes calls (a plugin, the app's command table) and awaits its one answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "shell/core/invoke.h"

namespace testing_support {

class AnswerRecorder final : public shell::ResponseSink {
 public:
  struct Answer {
    bool ok;
    shell::Payload body;
    shell::Json json() const { return std::get<shell::Json>(body); }
  };

  void answer(bool ok, shell::Payload body) override {
    std::lock_guard lock(mu_);
    ++count_;
    answer_ = Answer{ok, std::move(body)};
    cv_.notify_all();
  }

  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return answer_.has_value(); });
    return answer_;
  }

  std::optional<Answer> peek() {
    std::lock_guard lock(mu_);
    return answer_;
  }

  int count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

// One call as the page sends it.
struct Call {
  std::string command;
  shell::Payload body = shell::Json::object();
  shell::Headers headers = {};
  std::string window = "main";
  std::shared_ptr<shell::ChannelFactory> channels = nullptr;  // for channel arguments
  std::function<bool()> current = nullptr;  // whether the calling page is still shown (Invoke::current)
};

// The page's channels for calls that pass one: each id's messages go to the function it was
// registered with; an id never registered refuses every message.
class PageChannels final : public shell::ChannelFactory {
 public:
  void add(std::uint64_t id, std::function<bool(shell::ChannelMessage)> fn) {
    std::lock_guard lock(mu_);
    fns_[id] = std::move(fn);
  }
  shell::Channel channel(std::uint64_t id) override {
    std::lock_guard lock(mu_);
    auto it = fns_.find(id);
    if (it == fns_.end()) return shell::Channel::to_function([](shell::ChannelMessage) { return false; }, id);
    return shell::Channel::to_function(it->second, id);
  }

 private:
  std::mutex mu_;
  std::map<std::uint64_t, std::function<bool(shell::ChannelMessage)>> fns_;
};

// Takes a call, answering it now or later; false when it does not know the command.
using Dispatch = std::function<bool(shell::Invoke&)>;

// Hands the call to `dispatch` and returns where its answer will arrive, or null when the command
// was not taken. The call itself is dropped right after, so only what the handler kept holds
// the responder (a responder dropped unanswered rejects).
inline std::shared_ptr<AnswerRecorder> send(const Dispatch& dispatch, Call call) {
  auto rec = std::make_shared<AnswerRecorder>();
  shell::Invoke inv;
  inv.command = std::move(call.command);
  inv.window = std::move(call.window);
  inv.body = std::move(call.body);
  inv.headers = std::move(call.headers);
  inv.responder = shell::Responder(rec, inv.command);
  inv.channels = std::move(call.channels);
  inv.current = std::move(call.current);
  if (!dispatch(inv)) return nullptr;
  inv = shell::Invoke{};
  return rec;
}

// Sends the call and waits for its answer. A command not taken answers "unhandled", no answer in
// time "no answer in time", both as failures.
inline AnswerRecorder::Answer call(const Dispatch& dispatch, Call call,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto rec = send(dispatch, std::move(call));
  if (!rec) return {false, shell::Json("unhandled")};
  auto answer = rec->wait(timeout);
  if (!answer) return {false, shell::Json("no answer in time")};
  return *answer;
}

}  // namespace testing_support
