// The one path of audio from a device's stream thread to the capture thread: an unbounded
// single-producer single-consumer queue of blocks. Sending never blocks and takes no lock, so the
// stream thread never waits for the capture thread. Once the receiving end is gone, sends are
// dropped silently.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace system_audio {

// One captured buffer of one device, downmixed to mono at the device's own rate.
using CaptureBlock = std::vector<float>;

namespace detail {

class BlockQueue {
 public:
  BlockQueue() : head_(new Node), tail_(head_) {}
  ~BlockQueue() {
    while (head_) {
      Node* next = head_->next.load(std::memory_order_relaxed);
      delete head_;
      head_ = next;
    }
  }
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  // Producer side only.
  bool push(CaptureBlock block) {
    if (!receiver_alive_.load(std::memory_order_acquire)) return false;
    Node* node = new Node;
    node->value = std::move(block);
    tail_->next.store(node, std::memory_order_release);
    tail_ = node;
    return true;
  }

  // Consumer side only.
  std::optional<CaptureBlock> pop() {
    Node* next = head_->next.load(std::memory_order_acquire);
    if (!next) return std::nullopt;
    CaptureBlock value = std::move(next->value);
    delete head_;
    head_ = next;  // `next` becomes the new stub; its value was moved out
    return value;
  }

  void close_receiver() { receiver_alive_.store(false, std::memory_order_release); }

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    CaptureBlock value;
  };
  Node* head_;  // consumer's stub
  Node* tail_;  // producer's last node
  std::atomic<bool> receiver_alive_{true};
};

}  // namespace detail

class BlockSender {
 public:
  BlockSender() = default;
  explicit BlockSender(std::shared_ptr<detail::BlockQueue> q) : q_(std::move(q)) {}
  // False when the receiver is gone; the block is dropped.
  bool send(CaptureBlock block) const { return q_ && q_->push(std::move(block)); }

 private:
  std::shared_ptr<detail::BlockQueue> q_;
};

class BlockReceiver {
 public:
  BlockReceiver() = default;
  explicit BlockReceiver(std::shared_ptr<detail::BlockQueue> q) : q_(std::move(q)) {}
  BlockReceiver(BlockReceiver&&) noexcept = default;
  BlockReceiver& operator=(BlockReceiver&& other) noexcept {
    if (this != &other) {
      close();
      q_ = std::move(other.q_);
    }
    return *this;
  }
  ~BlockReceiver() { close(); }

  // The next pending block, without waiting.
  std::optional<CaptureBlock> try_receive() { return q_ ? q_->pop() : std::nullopt; }

 private:
  void close() {
    if (q_) q_->close_receiver();
  }
  std::shared_ptr<detail::BlockQueue> q_;
};

// A new queue: its sending end (for one stream's data callback) and its receiving end.
inline std::pair<BlockSender, BlockReceiver> block_channel() {
  auto q = std::make_shared<detail::BlockQueue>();
  return {BlockSender(q), BlockReceiver(q)};
}

}  // namespace system_audio
