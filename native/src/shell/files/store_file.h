// One key-value file (a JSON object) shared by every window: one instance per file, changes
// kept in memory and written whole, atomically, with mode 0600. A file that cannot be read or
// is not a JSON object is moved aside (and logged) so the app starts with an empty store rather
// than failing to start.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/core/invoke.h"
#include "shell/core/result.h"

namespace shell {

class StoreFile {
 public:
  // Reads `path` (a missing file is an empty store). Fails only when an unreadable file cannot
  // be moved out of the way, so that it is never overwritten unseen.
  static Expected<std::shared_ptr<StoreFile>> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }

  std::optional<Json> get(const std::string& key) const;
  bool has(const std::string& key) const;
  Json keys() const;
  Json values() const;
  Json entries() const;  // [[key, value], ...] in file order
  std::size_t size() const;

  // Each change returns the generation it made; save(generation) makes sure it is on disk.
  std::uint64_t set(const std::string& key, Json value);
  std::uint64_t erase(const std::string& key, bool* existed = nullptr);
  std::uint64_t clear();

  // Writes the content as it is now unless a write already covered `generation` (0: the
  // latest). Writes are serialised; concurrent callers share one write where they can.
  Expected<void> save(std::uint64_t generation = 0);
  bool dirty() const;

 private:
  explicit StoreFile(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  mutable std::mutex mu_;
  Json data_ = Json::object();
  std::uint64_t generation_ = 0;
  std::mutex write_mu_;
  std::atomic<std::uint64_t> saved_{0};
};

}  // namespace shell
