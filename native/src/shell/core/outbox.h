// What waits to be sent to one page: channel messages and events, in the order sent, as the
// script elements the page receives. Bounded by bytes, so a page that stalls (or never reads)
// cannot make the program grow without end:
// - a channel message that would pass the bound ends its channel: it and every later message of
//   that channel are refused (the sender sees the failed send and stops) and the end is logged;
// - an event named as "latest only" replaces its own waiting copy (only the newest state
//   matters) and is always taken, so it never ends or pushes out anything;
// - any other event that would pass the bound is dropped and logged.
// The bound is set well above what a stall of several seconds queues of system-audio chunks.
// Not thread-safe: the page session locks around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace shell {

class Outbox {
 public:
  static constexpr std::size_t kDefaultLimit = 64 * 1024 * 1024;

  explicit Outbox(std::string page, std::set<std::string, std::less<>> latest_only = {},
                  std::size_t limit = kDefaultLimit)
      : page_(std::move(page)), latest_only_(std::move(latest_only)), limit_(limit) {}

  // False when the channel is (now) ended by the bound.
  bool push_channel(std::uint64_t channel, std::string item);
  // False when the event was dropped.
  bool push_event(const std::string& event, std::string item);

  // Takes waiting items in order, up to `budget` bytes (always at least one when any wait).
  std::vector<std::string> take(std::size_t budget);

  bool empty() const { return items_.empty(); }
  std::size_t bytes() const { return bytes_; }
  bool ended(std::uint64_t channel) const { return ended_.count(channel) > 0; }

 private:
  struct Item {
    std::string text;
    std::string latest_only;  // the event's name when it replaces its own waiting copy
  };
  bool fits(std::size_t size) const { return bytes_ + size <= limit_; }

  std::string page_;
  std::set<std::string, std::less<>> latest_only_;
  std::size_t limit_;
  std::deque<Item> items_;
  std::size_t bytes_ = 0;
  std::set<std::uint64_t> ended_;
};

}  // namespace shell
