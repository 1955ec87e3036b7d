#include "shell/page/page_session.h"

#include <webkit2/webkit2.h>

#include "shell/core/ipc.h"
#include "shell/core/main_thread.h"

namespace shell {

void PageSession::end() {
  alive_ = false;
  view_ = nullptr;
}

bool PageSession::deliver(std::uint64_t id, ChannelMessage message) {
  if (!alive_) return false;
  std::string item = encode_channel_message(id, message);
  std::lock_guard lock(mu_);
  if (!outbox_.push_channel(id, std::move(item))) return false;
  schedule_flush();
  return true;
}

void PageSession::push_event(const std::string& event, std::string item) {
  std::lock_guard lock(mu_);
  if (outbox_.push_event(event, std::move(item))) schedule_flush();
}

void PageSession::schedule_flush() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  post_to_main([self = shared_from_this()] { self->flush(); });
}

void PageSession::unlisten(const std::string& event) {
  auto it = listeners_.find(event);
  if (it != listeners_.end() && --it->second == 0) listeners_.erase(it);
}

// Sends what is queued as one script, up to a size that keeps each evaluation short; the rest
// goes in the next turn, so a burst of large messages neither builds one huge script nor
// starves the loop.
void PageSession::flush() {
  static constexpr std::size_t kScriptBudget = 2 * 1024 * 1024;
  std::vector<std::string> items;
  {
    std::lock_guard lock(mu_);
    items = outbox_.take(kScriptBudget);
    flush_scheduled_ = false;
    if (!outbox_.empty()) schedule_flush();
  }
  if (!alive_ || !view_ || items.empty()) return;
  std::size_t size = 32;
  for (const auto& i : items) size += i.size() + 1;
  std::string script;
  script.reserve(size);
  script += "window.__SHELL_RX__([";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) script += ',';
    script += items[i];
  }
  script += "]);";
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace shell
