// Helpers of the capture tests: the capture log's lines and a byte sink that records the chunks it
// receives, as the page's channel would. Private folders and waiting come from the native
// tests' support library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system_audio/capture.h"
#include "test_support/temp.h"

namespace system_audio::testing {

using testing_support::eventually;
using testing_support::TempDir;

// The messages of a capture log file, without their time stamps.
inline std::vector<std::string> log_messages(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto blank = line.find(' ');
    out.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& message) {
  for (const auto& l : lines) {
    if (l == message) return true;
  }
  return false;
}

// A channel whose chunks are kept as floats; it can be told to refuse deliveries (the page gone).
class ChunkSink {
 public:
  ByteSink channel() {
    return [this](std::span<const std::uint8_t> bytes) {
      std::lock_guard lock(mu_);
      if (!accept_ || chunks_.size() >= limit_) return false;
      sizes_.push_back(bytes.size());
      std::vector<float> samples(bytes.size() / 4);
      std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
      chunks_.push_back(std::move(samples));
      if (on_chunk_) on_chunk_(chunks_.size() - 1);
      cv_.notify_all();
      return true;
    };
  }

  void refuse() {
    std::lock_guard lock(mu_);
    accept_ = false;
  }
  // Accepts `n` chunks, then refuses every delivery.
  void refuse_after(std::size_t n) {
    std::lock_guard lock(mu_);
    limit_ = n;
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return chunks_.size();
  }
  std::vector<std::vector<float>> chunks() {
    std::lock_guard lock(mu_);
    return chunks_;
  }
  std::vector<std::size_t> sizes() {
    std::lock_guard lock(mu_);
    return sizes_;
  }
  // Runs (under the sink's lock) for each chunk with its index.
  void on_chunk(std::function<void(std::size_t)> fn) {
    std::lock_guard lock(mu_);
    on_chunk_ = std::move(fn);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool accept_ = true;
  std::size_t limit_ = static_cast<std::size_t>(-1);
  std::vector<std::vector<float>> chunks_;
  std::vector<std::size_t> sizes_;
  std::function<void(std::size_t)> on_chunk_;
};

}  // namespace system_audio::testing
