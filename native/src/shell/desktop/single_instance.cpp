/*
 * Lets a second process pass its working directory and arguments to the one already running, and
 * supplies the lock that decides which is which. send_handover writes one encoded frame against a
 * single deadline and waits for a one-byte answer. HandoverServer works from GLib sources:
 * accepting a peer creates a Conn, readable bytes go through its decoder, and finish ends the
 * connection after a whole frame, a bad one, a hang-up or a timeout. The lock has to be held
 * before the server starts, because starting removes any socket file found at the path.
 */
#include "shell/desktop/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace shell::desktop {
namespace {

constexpr std::string_view kMagic = "VEVH1\n";
constexpr std::size_t kMaxConnections = 16;
// Counts from the moment of accepting and is not restarted by incoming data, so a peer that
// trickles bytes cannot hold one of the slots for longer.
constexpr guint kConnectionTimeoutMs = 5000;

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller makes sure that four bytes exist at `at`. The cast to unsigned char matters where
// char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the higher bytes.
// The bytes 02 01 00 00 give 258.
std::uint32_t get_u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

Expected<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // An equal size is refused too, because the terminating zero needs a place in sun_path.
  if (p.size() >= sizeof(addr.sun_path)) return Error{"the socket path is too long: " + p};
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// The kernel records these credentials for the socket, so they do not depend on anything the peer
// sends.
bool peer_uid(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  uid = cred.uid;
  return true;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must come before poll, which takes a negative timeout as "wait forever". The remaining time
    // is worked out anew after each interruption, so signals do not extend the wait.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    // Also true for an error or hang-up on the descriptor; the caller's send or recv then finds
    // out which.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::string encode_handover(const Handover& h) {
  std::string out(kMagic);
  // The working directory is counted too, so the count is at least 1 and the decoder can use 0 for
  // "not read yet". With cwd "/a" and one argument "x" the frame is 6 + 4 + (4 + 2) + (4 + 1) = 21
  // bytes.
  put_u32(out, static_cast<std::uint32_t>(1 + h.args.size()));
  auto put = [&](const std::string& s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
  };
  put(h.cwd);
  for (const auto& a : h.args) put(a);
  return out;
}

HandoverDecoder::State HandoverDecoder::feed(std::string_view bytes) {
  // Done and Bad are final: later bytes are neither stored nor looked at.
  if (state_ != State::NeedMore) return state_;
  if (buf_.size() + bytes.size() > kMaxHandoverBytes) return state_ = State::Bad;
  buf_.append(bytes);
  return state_ = parse();
}

HandoverDecoder::State HandoverDecoder::parse() {
  const std::size_t head = kMagic.size() + 4;
  if (count_ == 0) {
    if (buf_.size() < kMagic.size()) {
      // Compares as much of the magic as has arrived, so a wrong first byte is refused at once:
      // "VE" waits for more, "GE" is Bad.
      return std::string_view(buf_) == kMagic.substr(0, buf_.size()) ? State::NeedMore : State::Bad;
    }
    if (std::string_view(buf_).substr(0, kMagic.size()) != kMagic) return State::Bad;
    if (buf_.size() < head) return State::NeedMore;
    count_ = get_u32(buf_, kMagic.size());
    if (count_ == 0 || count_ > kMaxStrings) return State::Bad;
    at_ = head;
  }
  // Picks up after the last complete string: strings_ and at_ survive between calls, and at_ moves
  // on once a string is there in full.
  while (strings_.size() < count_) {
    if (buf_.size() < at_ + 4) return State::NeedMore;
    const std::uint32_t len = get_u32(buf_, at_);
    // A length that could never fit is refused now, instead of waiting for bytes until the total
    // limit is hit.
    if (len > kMaxHandoverBytes) return State::Bad;
    if (buf_.size() < at_ + 4 + len) return State::NeedMore;
    strings_.emplace_back(buf_, at_ + 4, len);
    at_ += 4 + len;
  }
  if (at_ != buf_.size()) return State::Bad;  // trailing bytes: not a frame we wrote
  result_.cwd = std::move(strings_.front());
  result_.args.assign(std::make_move_iterator(strings_.begin() + 1), std::make_move_iterator(strings_.end()));
  strings_.clear();
  return State::Done;
}

Expected<std::filesystem::path> private_dir(const std::filesystem::path& base, const std::string& name) {
  if (base.empty() || !base.is_absolute()) return Error{"no usable runtime folder"};
  std::error_code ec;
  std::filesystem::create_directories(base, ec);  // the XDG fallback (cache folder) may be missing
  const std::filesystem::path dir = base / name;
  // An existing folder is fine here, but then has to pass the checks below. lstat does not follow
  // a symbolic link, so a link fails the folder test even when it points to a folder.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error{errno_text(("cannot create " + dir.string()).c_str())};
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return Error{errno_text(("cannot inspect " + dir.string()).c_str())};
  if (!S_ISDIR(st.st_mode)) return Error{dir.string() + " is not a folder"};
  if (st.st_uid != ::geteuid()) return Error{dir.string() + " belongs to another user"};
  // 077 covers the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
  // leaves 0 and needs no chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return Error{errno_text(("cannot make " + dir.string() + " private").c_str())};
  }
  return dir;
}

Expected<std::pair<bool, std::unique_ptr<InstanceLock>>> InstanceLock::acquire(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{errno_text(("cannot open " + file.string()).c_str())};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because close may change errno, which both the test and the error text below depend
    // on.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::pair<bool, std::unique_ptr<InstanceLock>>{false, nullptr};
    errno = err;
    return Error{errno_text(("cannot lock " + file.string()).c_str())};
  }
  return std::pair<bool, std::unique_ptr<InstanceLock>>{true, std::unique_ptr<InstanceLock>(new InstanceLock(fd))};
}

// Closing the descriptor releases the flock. The file itself stays: its presence means nothing,
// and deleting it could let two processes lock two different files under one name.
InstanceLock::~InstanceLock() { ::close(fd_); }

SendResult send_handover(const std::filesystem::path& socket, const Handover& h, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto addr = socket_address(socket);
  if (!addr) return SendResult::NotFound;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SendResult::NotFound;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    ::close(fd);
    return SendResult::NotFound;
  }
  // Hand our arguments only to a copy of our own user.
  uid_t uid = 0;
  // Has to stay ahead of the first send, so that WrongPeer means no byte has left this process.
  if (!peer_uid(fd, uid) || uid != ::geteuid()) {
    ::close(fd);
    return SendResult::WrongPeer;
  }
  const std::string frame = encode_handover(h);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    if (!wait_fd(fd, POLLOUT, deadline)) {
      ::close(fd);
      return SendResult::Unanswered;
    }
    // May take just part of the rest, hence the loop. MSG_NOSIGNAL turns a vanished listener into
    // an error instead of a SIGPIPE, and MSG_DONTWAIT leaves the waiting to wait_fd, which knows
    // the deadline.
    const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      ::close(fd);
      return SendResult::Unanswered;
    }
    sent += static_cast<std::size_t>(n);
  }
  char ack = 0;
  SendResult result = SendResult::Unanswered;
  if (wait_fd(fd, POLLIN, deadline) && ::recv(fd, &ack, 1, MSG_DONTWAIT) == 1 && ack == 1) result = SendResult::Delivered;
  ::close(fd);
  return result;
}

// One accepted connection, owned by conns_. `io` and `timer` are GLib source ids, 0 when there is
// none; both sources hold a raw pointer to this object, so they must be gone before it is
// destroyed.
struct HandoverServer::Conn {
  HandoverServer* server;
  int fd;
  guint io = 0;
  guint timer = 0;
  HandoverDecoder decoder;
};

HandoverServer::HandoverServer(std::filesystem::path socket, int fd, Callback cb, uid_t uid)
    : socket_(std::move(socket)), fd_(fd), cb_(std::move(cb)), uid_(uid) {}

Expected<std::unique_ptr<HandoverServer>> HandoverServer::start(const std::filesystem::path& socket, Callback on_handover,
                                                                uid_t allowed_uid) {
  auto addr = socket_address(socket);
  if (!addr) return Error{addr.error()};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error{errno_text("cannot create the hand-over socket")};
  // A socket left by a copy that ended without cleaning up; the caller holds the lock, so no
  // running copy owns it.
  ::unlink(socket.c_str());
  // Makes bind create the socket file as 0777 & ~0177 = 0600. The umask belongs to the whole
  // process, so it is put back right after.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un));
  ::umask(old);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    auto err = Error{errno_text(("cannot listen on " + socket.string()).c_str())};
    ::close(fd);
    return err;
  }
  std::unique_ptr<HandoverServer> server(new HandoverServer(socket, fd, std::move(on_handover), allowed_uid));
  // The source keeps a raw pointer. Moving the unique_ptr leaves the object where it is, and
  // close() removes the source before the object dies.
  server->source_ = g_unix_fd_add(fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&HandoverServer::on_accept), server.get());
  return server;
}

HandoverServer::~HandoverServer() {
  close();
}

void HandoverServer::close() {
  for (auto& c : conns_) {
    if (c->io) g_source_remove(c->io);
    if (c->timer) g_source_remove(c->timer);
    ::close(c->fd);
  }
  conns_.clear();
  if (source_) {
    g_source_remove(source_);
    source_ = 0;
  }
  // Makes a second call harmless, as when the destructor follows an explicit close(): it will not
  // unlink a socket that another server has since created at the same path.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(socket_.c_str());
  }
}

int HandoverServer::on_accept(int fd, unsigned, void* self_ptr) {
  auto* self = static_cast<HandoverServer*>(self_ptr);
  // Takes every waiting connection until accept4 fails, normally because the queue is empty.
  for (;;) {
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) break;
    uid_t uid = 0;
    if (!peer_uid(c, uid) || uid != self->uid_) {
      ++self->refused_;
      std::fprintf(stderr, "[single-instance] ignored a hand-over from another user (uid %u)\n", static_cast<unsigned>(uid));
      ::close(c);
      continue;
    }
    if (self->conns_.size() >= kMaxConnections) {
      ::close(c);
      continue;
    }
    auto conn = std::make_unique<Conn>();
    conn->server = self;
    conn->fd = c;
    conn->io = g_unix_fd_add(c, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             reinterpret_cast<GUnixFDSourceFunc>(&HandoverServer::on_readable), conn.get());
    conn->timer = g_timeout_add(kConnectionTimeoutMs, &HandoverServer::on_timeout, conn.get());
    self->conns_.push_back(std::move(conn));
  }
  return G_SOURCE_CONTINUE;
}

int HandoverServer::on_readable(int fd, unsigned, void* conn_ptr) {
  auto* c = static_cast<Conn*>(conn_ptr);
  char buf[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      const auto state = c->decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      if (state == HandoverDecoder::State::NeedMore) continue;
      // Returning G_SOURCE_REMOVE already drops this source, so the id is cleared to keep finish
      // from removing it as well. finish destroys `c`, which must not be touched afterwards.
      c->io = 0;
      c->server->finish(c, state == HandoverDecoder::State::Done);
      return G_SOURCE_REMOVE;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    c->io = 0;  // closed before a whole frame arrived
    c->server->finish(c, false);
    return G_SOURCE_REMOVE;
  }
}

int HandoverServer::on_timeout(void* conn_ptr) {
  auto* c = static_cast<Conn*>(conn_ptr);
  c->timer = 0;
  c->server->finish(c, false);
  return G_SOURCE_REMOVE;
}

void HandoverServer::finish(Conn* c, bool complete) {
  if (c->io) g_source_remove(c->io);
  if (c->timer) g_source_remove(c->timer);
  // The descriptor and the result are copied out because the erase below destroys the Conn. As it
  // has left conns_ before the callback runs, a close() from inside the callback cannot close this
  // descriptor a second time.
  const int fd = c->fd;
  std::optional<Handover> h;
  if (complete) h = c->decoder.result();
  auto it = std::find_if(conns_.begin(), conns_.end(), [c](const auto& p) { return p.get() == c; });
  if (it != conns_.end()) conns_.erase(it);
  // The sender waits until the hand-over was handled, then leaves. The callback may do
  // anything, including closing this server, so nothing of `this` is used after it.
  if (h) {
    cb_(std::move(*h));
    const char ack = 1;
    (void)::send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::close(fd);
}

std::string current_dir_utf8() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) break;
    // The buffer doubles from 4096 bytes while the path does not fit; the last size tried is 2
    // MiB.
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  std::string out = buf.data();
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) out.clear();
  return out;
}

}  // namespace shell::desktop
