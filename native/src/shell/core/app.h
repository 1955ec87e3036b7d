// The shell's application handle: what a command or plugin can reach of the running app
// without touching GTK: managed states looked up by type, the path resolver, the async run
// time, and event emission. The GTK side fills in the event sink and the window operations.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/core/invoke.h"
#include "shell/core/paths.h"
#include "shell/core/resources.h"
#include "shell/core/runtime.h"

namespace shell {

// Managed states, registered once each at start-up and looked up by their type.
class StateRegistry {
 public:
  // Registering the same type twice is a start-up fault: returns false and keeps the first.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Who receives an event: every window, or the window with this label.
struct EventTarget {
  std::string label;  // empty: every window
  static EventTarget all() { return {}; }
  static EventTarget window(std::string l) { return {std::move(l)}; }
};

// Delivers events to pages. Implemented by the GTK shell; tests record.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `source` is the label of the window that emitted it, empty when the native side did.
  virtual void emit(const EventTarget& target, const std::string& event, const Json& payload,
                    const std::string& source) = 0;
};

// The parts of the app that outlive any one call.
struct AppCore {
  explicit AppCore(std::string identifier, unsigned workers = 0)
      : paths(std::move(identifier)), runtime(workers) {}
  StateRegistry states;
  PathResolver paths;
  Runtime runtime;
  ResourceTable resources;  // open files, requests in flight: see resources.h
  std::shared_ptr<EventSink> events;  // set by the shell before any window exists
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  template <class T>
  std::shared_ptr<T> state() const {
    return core_ ? core_->states.get<T>() : nullptr;
  }
  const PathResolver& path() const { return core_->paths; }
  Runtime& runtime() const { return core_->runtime; }
  void emit(const std::string& event, const Json& payload) const { emit_to(EventTarget::all(), event, payload); }
  void emit_to(const EventTarget& target, const std::string& event, const Json& payload) const {
    if (core_ && core_->events) core_->events->emit(target, event, payload, "");
  }
  AppCore& core() const { return *core_; }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  std::shared_ptr<AppCore> core_;
};

}  // namespace shell
