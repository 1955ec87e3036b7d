/*
 * Queues outgoing text in one deque and keeps bytes_ equal to the summed size of what waits, which
 * the bound is checked against. A push adds to that sum, and replacing or taking an item subtracts
 * from it, so code that changes items_ must change both.
 */
#include "shell/core/outbox.h"

#include <algorithm>
#include <cstdio>

namespace shell {

bool Outbox::push_channel(std::uint64_t channel, std::string item) {
  if (ended_.count(channel)) return false;
  if (!fits(item.size())) {
    // Ending is permanent: with a limit of 100 and 90 waiting, a 20-byte item ends the channel,
    // and a 5-byte one after it is refused too.
    ended_.insert(channel);
    std::fprintf(stderr,
                 "[shell] page \"%s\" stopped reading: channel %llu ended with %zu bytes waiting (the bound is %zu)\n",
                 page_.c_str(), static_cast<unsigned long long>(channel), bytes_, limit_);
    return false;
  }
  bytes_ += item.size();
  items_.push_back(Item{std::move(item), {}});
  return true;
}

bool Outbox::push_event(const std::string& event, std::string item) {
  if (latest_only_.count(event)) {
    auto old = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.latest_only == event; });
    if (old != items_.end()) {
      bytes_ -= old->text.size();
      items_.erase(old);
    }
    // The new copy joins at the back and skips fits, so bytes_ may pass limit_.
    bytes_ += item.size();
    items_.push_back(Item{std::move(item), event});
    return true;
  }
  if (!fits(item.size())) {
    std::fprintf(stderr, "[shell] page \"%s\" stopped reading: event \"%s\" dropped with %zu bytes waiting\n",
                 page_.c_str(), event.c_str(), bytes_);
    return false;
  }
  bytes_ += item.size();
  items_.push_back(Item{std::move(item), {}});
  return true;
}

std::vector<std::string> Outbox::take(std::size_t budget) {
  std::vector<std::string> out;
  std::size_t used = 0;
  // With a budget of 10 and sizes 6, 3 and 4, two items go out.
  while (!items_.empty() && (out.empty() || used + items_.front().text.size() <= budget)) {
    used += items_.front().text.size();
    bytes_ -= items_.front().text.size();
    out.push_back(std::move(items_.front().text));
    items_.pop_front();
  }
  return out;
}

}  // namespace shell
