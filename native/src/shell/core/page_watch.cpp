#include "shell/core/page_watch.h"

namespace shell {

void PageWatch::page_started(const std::string& label, Time now) {
  Page page;
  page.last_probe = now - limits_.probe_every;  // asked at the next step
  pages_[label] = page;
}

void PageWatch::page_gone(const std::string& label) { pages_.erase(label); }

std::uint64_t PageWatch::probe_sent(const std::string& label, Time now) {
  const std::uint64_t probe = next_probe_++;
  if (auto it = pages_.find(label); it != pages_.end()) {
    it->second.waiting = probe;
    it->second.sent = now;
    it->second.last_probe = now;
  }
  return probe;
}

void PageWatch::answered(const std::string& label, std::uint64_t probe, Time now) {
  auto it = pages_.find(label);
  if (it == pages_.end() || it->second.waiting != probe) return;
  it->second.waiting.reset();
  it->second.last_answer = now;
}

bool PageWatch::quit_requested(const std::string& label, Time now) {
  if (!pages_.count(label)) return true;
  if (!quit_) quit_ = {label, now};
  return false;
}

PageWatch::Step PageWatch::step(Time now) {
  Step out;
  if (last_step_ && now - *last_step_ > limits_.step_gap) {
    // The host's thread was held up (a busy machine, a debugger): answers may be waiting in its
    // queue. None of that time counts against a page.
    const auto held = now - *last_step_;
    for (auto& [label, page] : pages_) {
      if (page.waiting) page.sent += held;
    }
    if (quit_) quit_->second += held;
  }
  last_step_ = now;

  for (auto& [label, page] : pages_) {
    if (page.waiting) {
      if (now - page.sent < limits_.stuck_after) continue;
      if (quit_) {
        out.quit = true;
      } else {
        out.stuck.push_back(label);
      }
      continue;
    }
    // A quit asks the page at once, so its answer (or none) is known within quit_wait.
    const bool quitting_here = quit_ && quit_->first == label && page.last_probe < quit_->second;
    if (now - page.last_probe >= limits_.probe_every || quitting_here) out.probe.push_back(label);
  }
  // The host loads these again; their new pages are watched from their start.
  for (const auto& label : out.stuck) pages_.erase(label);

  if (quit_) {
    auto it = pages_.find(quit_->first);
    if (it == pages_.end()) {
      out.quit = true;  // the page went (its process ended) with the quit asked for: nothing runs it
    } else {
      const auto& answer = it->second.last_answer;
      if (!(answer && *answer >= quit_->second) && now - quit_->second >= limits_.quit_wait) out.quit = true;
    }
  }
  return out;
}

}  // namespace shell
