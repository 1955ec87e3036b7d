// Helpers for tests of calls: a responder whose answer can be awaited.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/invoke.h"

namespace testing_support {

// Passes one call's answer from the thread that gives it to the test that awaits it. answer()
// stores the result under the mutex and wakes wait(), which returns a copy, while peek() looks
// without waiting. A later answer replaces the earlier one, but the count still shows both.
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
    // The predicate covers an answer that came before the wait; after a timeout the result is
    // empty.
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

}  // namespace testing_support
