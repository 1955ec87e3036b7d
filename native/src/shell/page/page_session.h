// One page shown in one window, from the start of its load until the next load (a reload or a
// navigation) or until the view is gone. Channels and events are bound to it, so a send after the
// page went away fails instead of reaching the next page. What waits for the page is bounded (see
// core/outbox.h).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "shell/core/invoke.h"
#include "shell/core/outbox.h"

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class PageSession final : public ChannelSink, public ChannelFactory, public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(std::string label, WebKitWebView* view, std::set<std::string, std::less<>> latest_only_events)
      : label_(label), view_(view), outbox_(std::move(label), std::move(latest_only_events)) {}

  bool alive() const { return alive_.load(); }
  const std::string& label() const { return label_; }

  // Main thread.
  void end();

  // Any thread. False once the page is gone or the channel was ended by the outbox's bound.
  bool deliver(std::uint64_t id, ChannelMessage message) override;
  Channel channel(std::uint64_t id) override { return Channel(shared_from_this(), id); }
  // Any thread. `item` is the encoded event.
  void push_event(const std::string& event, std::string item);

  // Listener bookkeeping, main thread only.
  void listen(const std::string& event) { ++listeners_[event]; }
  void unlisten(const std::string& event);
  bool listens(std::string_view event) const { return listeners_.count(std::string(event)) > 0; }

 private:
  void flush();
  void schedule_flush();  // with mu_ held

  std::string label_;
  WebKitWebView* view_;  // main thread only
  std::atomic<bool> alive_{true};
  std::mutex mu_;
  Outbox outbox_;
  bool flush_scheduled_ = false;
  std::map<std::string, int> listeners_;
};

}  // namespace shell
