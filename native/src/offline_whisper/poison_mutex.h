// A mutex that remembers a holder that failed. When an exception leaves a scope while that scope
// holds the lock, the mutex is marked poisoned for the life of the process: whatever it guarded may
// be half-changed, so later holders report the failure instead of using it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

namespace offline_whisper {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

class PoisonMutex {
 public:
  class [[nodiscard]] Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_(m), lock_(m.mu_), uncaught_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_) m_.poisoned_.store(true);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool poisoned() const { return m_.poisoned_.load(); }
    void unlock() { lock_.unlock(); }

   private:
    PoisonMutex& m_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
};

// The text for a poisoned lock; lets go of the guard, which leaves the mark in place.
inline std::string poisoned_to_string(PoisonMutex::Guard& guard) {
  guard.unlock();
  return kPoisonedLock;
}

}  // namespace offline_whisper
