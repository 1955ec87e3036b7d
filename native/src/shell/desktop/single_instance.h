// One running copy per user. The first copy holds a lock file and listens on a Unix socket in a
// folder only its user can enter; a later copy finds the lock taken, connects, checks that the
// listener is its own user, hands over its working directory and arguments (each intact, no
// joining) and leaves. The listener accepts hand-overs from its own user only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.h"

namespace shell::desktop {

struct Handover {
  std::string cwd;                // empty when unreadable or not valid UTF-8
  std::vector<std::string> args;  // program path first
  bool operator==(const Handover&) const = default;
};

// Wire form: "VEVH1\n", a 32-bit count, then each string as a 32-bit length and its bytes
// (the working directory first, then the arguments); integers little-endian.
std::string encode_handover(const Handover& h);

// Reads a hand-over as its bytes arrive. Refuses more than kMaxHandoverBytes or a malformed frame.
class HandoverDecoder {
 public:
  static constexpr std::size_t kMaxHandoverBytes = 1 << 20;
  static constexpr std::uint32_t kMaxStrings = 4096;
  enum class State { NeedMore, Done, Bad };

  State feed(std::string_view bytes);
  // Valid once feed() returned Done.
  const Handover& result() const { return result_; }

 private:
  State parse();
  std::string buf_;
  // How far the bytes have been read: each piece is read on from here, so a frame costs its own
  // length however finely it is cut.
  std::size_t at_ = 0;
  std::uint32_t count_ = 0;  // strings in the frame; 0 until the head has arrived
  std::vector<std::string> strings_;
  Handover result_;
  State state_ = State::NeedMore;
};

// The folder for the lock and the socket: `base`/`name`, created 0700; refused when it is a
// symbolic link, not a folder, or not owned by this user.
Expected<std::filesystem::path> private_dir(const std::filesystem::path& base, const std::string& name);

// The one-copy lock (flock on a file in the private folder). The descriptor is close-on-exec, so
// a restarted program (exec) and its child processes never keep it.
class InstanceLock {
 public:
  // True when this process now holds the lock; false when another process does.
  static Expected<std::pair<bool, std::unique_ptr<InstanceLock>>> acquire(const std::filesystem::path& file);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

enum class SendResult {
  Delivered,      // the running copy took it and answered
  Unanswered,     // sent (or half sent), but no answer in time
  NotFound,       // nobody listens (the running copy is starting or ending)
  WrongPeer,      // the listener is another user: nothing was sent
};

// The second copy's side. Blocks for at most `timeout`.
SendResult send_handover(const std::filesystem::path& socket, const Handover& h, std::chrono::milliseconds timeout);

// The first copy's side, on the GLib main context of the thread that starts it. Hand-overs from
// a peer whose user id is not `allowed_uid` are dropped unread.
class HandoverServer {
 public:
  using Callback = std::function<void(Handover)>;
  static Expected<std::unique_ptr<HandoverServer>> start(const std::filesystem::path& socket, Callback on_handover,
                                                         uid_t allowed_uid);
  ~HandoverServer();
  HandoverServer(const HandoverServer&) = delete;
  HandoverServer& operator=(const HandoverServer&) = delete;

  // Stops listening and removes the socket file.
  void close();
  // How many connections were dropped because the peer was another user (for tests and logs).
  int refused() const { return refused_; }

 private:
  struct Conn;
  HandoverServer(std::filesystem::path socket, int fd, Callback cb, uid_t uid);
  static int on_accept(int fd, unsigned condition, void* self);
  static int on_readable(int fd, unsigned condition, void* conn);
  static int on_timeout(void* conn);
  void finish(Conn* c, bool answer);

  std::filesystem::path socket_;
  int fd_;
  unsigned source_ = 0;
  Callback cb_;
  uid_t uid_;
  int refused_ = 0;
  std::vector<std::unique_ptr<Conn>> conns_;
};

// The current working directory as UTF-8, or empty.
std::string current_dir_utf8();

}  // namespace shell::desktop
