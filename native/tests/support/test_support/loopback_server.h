// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client: it records every connection
// and request and answers with what the handler returns; an empty answer holds the connection
// open without a word (a hung server) until the server stops.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A listening TCP socket on 127.0.0.1 with a port of the system's choosing.
inline int listen_on_loopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, which lets the system pick a free one; getsockname below reads
  // back which it chose.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 16);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// One parsed request, as the handler sees it and as it is kept for requests().
struct ServerRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One thread accepts connections and each connection gets its own worker, which serves a single
// request. The mutex guards the stop flag, the open sockets and the recorded requests.
class LoopbackServer {
 public:
  using Handler = std::function<std::string(const ServerRequest&)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = listen_on_loopback(&port_);
    // Started in the body, when every member is initialised, because the thread uses members
    // declared after it.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackServer() {
    {
      // The lock must end before the joins, since workers take it to finish. Sockets are only shut
      // down here, which wakes blocked reads; each worker closes its own.
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    // The acceptor goes first, so that no worker can be added while the loop below joins them.
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int connections() const { return connections_.load(); }
  std::vector<ServerRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

  // Each extra header must bring its own line end, as in "X-A: 1\r\n", because the blank line
  // follows directly.
  static std::string answer(int status, const std::string& body, const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
  }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      // Checked under the lock, so a connection arriving during the stop is either listed for
      // shutdown or closed here.
      if (stopping_) {
        close(fd);
        return;
      }
      ++connections_;
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    serve_one(fd);
    // Removing and closing under one lock keeps the destructor from shutting down a reused
    // descriptor number.
    std::lock_guard lock(mu_);
    std::erase(open_, fd);
    close(fd);
  }

  void serve_one(int fd) {
    std::string data;
    char buf[65536];
    // Reads until `data` holds at least `want` bytes, perhaps more; false if the peer closes or
    // reading fails first.
    auto fill = [&](std::size_t want) {
      while (data.size() < want) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
      }
      return true;
    };
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(data.size() + 1)) return;
    }
    ServerRequest req;
    const std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    // The target lies between the first and last space: in "GET /a HTTP/1.1" these are at 3 and 6,
    // giving two characters, "/a".
    req.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    // `line_end` is tested first because after the last line it is npos, and `at` has then wrapped
    // round to 1.
    for (std::size_t at = line_end + 2; line_end != std::string::npos && at < head.size();) {
      line_end = head.find("\r\n", at);
      const std::string line = head.substr(at, line_end == std::string::npos ? std::string::npos : line_end - at);
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers[name] = value;
      at = line_end + 2;
    }
    const std::size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    // The 4 is the blank line's "\r\n\r\n": with the head ending at 50 and a length of 10, 64
    // bytes are needed.
    if (!fill(head_end + 4 + length)) return;
    req.body = data.substr(head_end + 4, length);
    {
      // Recorded before answering, so a test that has its answer also finds the request. The
      // handler then runs unlocked on this worker's thread.
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    const std::string out = handler_(req);
    if (out.empty()) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_; });
      return;
    }
    for (std::size_t sent = 0; sent < out.size();) {
      const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Ends the answer but reads on until the client closes, as closing with unread input could
    // reset the connection and lose the answer.
    shutdown(fd, SHUT_WR);
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::vector<ServerRequest> requests_;
  std::atomic<int> connections_{0};
};

}  // namespace testing_support
