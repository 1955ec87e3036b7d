// Native HTTP for the page (uploads and downloads), over libsoup. Every URL, the first and each
// redirect's, must be on the allow-list before any traffic goes out; the Authorization header is
// dropped when a redirect leaves the request's origin. Calls end within their time-outs: an idle
// time-out on every connection and read, and an optional deadline for the whole request.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/invoke.h"
#include "shell/core/permissions.h"
#include "shell/core/result.h"
#include "shell/http/body_file.h"

typedef struct _GCancellable GCancellable;
typedef struct _SoupSession SoupSession;

namespace shell {

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  Headers headers;
  Bytes body;
  std::vector<BodyFileRange> files;  // spliced into `body` as it is sent
  std::chrono::milliseconds deadline{0};  // 0: none beyond the idle time-out
};

struct HttpResponse {
  int status = 0;
  std::string status_text;
  std::string url;  // after redirects
  Headers headers;
  Bytes body;
};

// Cancels a request in flight from any thread.
class HttpCancel {
 public:
  HttpCancel();
  ~HttpCancel();
  HttpCancel(const HttpCancel&) = delete;
  HttpCancel& operator=(const HttpCancel&) = delete;
  void cancel();
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
};

class HttpClient {
 public:
  struct Options {
    std::chrono::seconds idle_timeout{60};  // no byte moving for this long ends the request
    int max_redirects = 10;
    std::uint64_t max_body = 2ull << 30;  // larger answers are refused
    std::string user_agent;
  };

  // The session is made and configured here, on the calling thread; requests may then be sent
  // from any thread. `scope` must outlive the client.
  HttpClient(const HttpScope& scope, Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Blocking: sends the request, follows redirects, reads the whole answer. Error texts name
  // only the origin, never a path or query (storage links carry signatures).
  Expected<HttpResponse> perform(HttpRequest request, const HttpCancel* cancel = nullptr) const;

 private:
  const HttpScope& scope_;
  Options options_;
  SoupSession* session_;
};

}  // namespace shell
