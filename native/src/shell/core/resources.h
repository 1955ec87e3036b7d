// Things a page holds open across calls (an open file, an HTTP request in flight, a tray icon,
// its menu and images), named by a number the page passes back. Each belongs to the window that
// made it; another window cannot use or close it. Closed by the page ("plugin:resources|close"),
// when that window's page reloads or closes, or when the app ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

class Resource {
 public:
  virtual ~Resource() = default;
  // Called once when the resource is closed (before the last reference goes away).
  virtual void close() {}
};

class ResourceTable {
 public:
  std::uint32_t add(std::string owner, std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mu_);
    const std::uint32_t rid = next_++;
    entries_.emplace(rid, Entry{std::move(owner), std::move(resource)});
    return rid;
  }

  // The resource when it exists, belongs to `owner` and is a T; nullptr otherwise.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid, std::string_view owner) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.owner != owner) return nullptr;
    return std::dynamic_pointer_cast<T>(it->second.resource);
  }

  // Removes and closes it. False when there is no such resource of this owner.
  bool close(std::uint32_t rid, std::string_view owner) {
    std::shared_ptr<Resource> r;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(rid);
      if (it == entries_.end() || it->second.owner != owner) return false;
      r = std::move(it->second.resource);
      entries_.erase(it);
    }
    r->close();
    return true;
  }

  // Closes everything `owner` holds (its page went away). Returns how many.
  std::size_t close_owned(std::string_view owner) {
    std::vector<std::shared_ptr<Resource>> gone;
    {
      std::lock_guard lock(mu_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.owner == owner) {
          gone.push_back(std::move(it->second.resource));
          it = entries_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& r : gone) r->close();
    return gone.size();
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::string owner;
    std::shared_ptr<Resource> resource;
  };
  mutable std::mutex mu_;
  std::map<std::uint32_t, Entry> entries_;
  std::uint32_t next_ = 1;
};

}  // namespace shell
