/*
 * Performs one HTTP request at a time for each caller, following redirects itself so that every
 * URL is checked against the allow-list before it is contacted. perform validates the request,
 * parses the first URL, then loops: build a message, send it, and either move on to the redirect's
 * target or read the whole answer. A single watchdog thread enforces deadlines by cancelling the
 * request's GCancellable. Request data and the current target live in two structs that the
 * redirect step changes between hops.
 */
#include "shell/http/http_client.h"

#include <libsoup/soup.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "shell/core/text.h"
#include "shell/http/body_stream.h"

namespace shell {
namespace {

// Ends requests whose deadline passed, from one thread for all of them.
class Watchdog {
 public:
  static Watchdog& get() {
    static Watchdog w;
    return w;
  }

  // Keeps plain pointers without taking a reference, so the caller must keep the cancellable and
  // the flag alive until disarm returns.
  std::uint64_t arm(std::chrono::steady_clock::time_point at, GCancellable* cancellable, std::atomic<bool>* fired) {
    std::lock_guard lock(mu_);
    const std::uint64_t id = ++next_;
    items_.emplace(id, Item{at, cancellable, fired});
    // The new deadline may be sooner than the one the thread is waiting for, so it has to wake and
    // choose again.
    cv_.notify_all();
    return id;
  }

  // Once this returns, the watchdog no longer touches what `id` armed.
  void disarm(std::uint64_t id) {
    // The loop fires while holding this mutex, so taking it waits out a cancellation in progress.
    // No wake-up is needed: the thread at worst wakes at the old time and finds nothing due.
    std::lock_guard lock(mu_);
    items_.erase(id);
  }

 private:
  struct Item {
    std::chrono::steady_clock::time_point at;
    GCancellable* cancellable;
    std::atomic<bool>* fired;
  };

  Watchdog() : thread_([this] { loop(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      // Set under the mutex so that the change cannot fall between the loop's test of stop_ and
      // its wait, which would lose the notification and hang the join.
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void loop() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (items_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = items_.begin();
      for (auto it = items_.begin(); it != items_.end(); ++it) {
        // With deadlines 10 s and 3 s away, this picks the one at 3 s. The map is ordered by id,
        // not by time, so all items are looked at.
        if (it->second.at < first->second.at) first = it;
      }
      if (std::chrono::steady_clock::now() >= first->second.at) {
        // The flag goes up before the cancellation, so a request that wakes from it already sees
        // that it timed out.
        first->second.fired->store(true);
        g_cancellable_cancel(first->second.cancellable);
        items_.erase(first);
        // Goes round again without waiting, as another deadline may have passed too.
        continue;
      }
      cv_.wait_until(lock, first->second.at);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, Item> items_;
  std::uint64_t next_ = 0;
  bool stop_ = false;
  // Declared last so that the mutex, the map and the flags exist before the thread starts to use
  // them.
  std::thread thread_;
};

struct UriRef {
  GUri* uri = nullptr;
  explicit UriRef(GUri* u = nullptr) : uri(u) {}
  UriRef(const UriRef&) = delete;
  UriRef& operator=(const UriRef&) = delete;
  ~UriRef() {
    if (uri) g_uri_unref(uri);
  }
  // Takes over the caller's reference to `u` and gives up the one held before.
  void reset(GUri* u) {
    if (uri) g_uri_unref(uri);
    uri = u;
  }
};

std::string lower(const char* s) {
  std::string out = s ? s : "";
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

// The parts of a parsed URL the allow-list looks at, taken from the very URL libsoup will use.
Expected<ParsedUrl> describe(GUri* uri) {
  ParsedUrl out;
  out.scheme = lower(g_uri_get_scheme(uri));
  out.host = lower(g_uri_get_host(uri));
  out.port = g_uri_get_port(uri);
  if (out.scheme != "http" && out.scheme != "https") return Error{"invalid URL: only http and https can be fetched"};
  if (out.host.empty()) return Error{"invalid URL: it names no host"};
  if (g_uri_get_userinfo(uri)) return Error{"invalid URL: a URL that carries credentials is refused"};
  // GLib returns an IPv6 host without its brackets, and the colon gives it away; the origin needs
  // them back.
  const bool v6 = out.host.find(':') != std::string::npos;
  out.origin = out.scheme + "://" + (v6 ? "[" + out.host + "]" : out.host);
  const int def = out.scheme == "https" ? 443 : 80;
  // A default port is left out so that equal origins compare equal: https with port 443 or with
  // none gives the same text, while 8443 is appended as ":8443".
  if (out.port != -1 && out.port != def) out.origin += ":" + std::to_string(out.port);
  return out;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Headers the transport itself manages; a page cannot set them (as in a browser).
bool managed_header(std::string_view name) {
  // prepare leaves these out silently, whereas a malformed header name fails the whole request.
  for (const char* h : {"host", "content-length", "transfer-encoding", "connection", "keep-alive", "upgrade", "te",
                        "trailer", "expect", "proxy-connection"}) {
    if (iequals(name, h)) return true;
  }
  return false;
}

void drop_header(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
}

std::string error_text(const GError* err, bool timed_out, const std::string& origin, bool reading) {
  // Tested before cancellation, because the watchdog ends a request by cancelling it and GLib then
  // reports only that. The flag is what tells the two apart.
  if (timed_out || g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return "the request to " + origin + " timed out";
  if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "the request to " + origin + " was cancelled";
  if (err && err->domain == body_stream_error_quark()) return "the upload to " + origin + " stopped: " + err->message;
  const std::string why = err ? err->message : "unknown error";
  return reading ? "the answer from " + origin + " broke off: " + why : "could not reach " + origin + ": " + why;
}


// Arms the watchdog for a request's deadline (none for 0), and disarms it when the request ends.
class Deadline {
 public:
  // Id 0 means nothing was armed; the watchdog's ids start at 1.
  Deadline(std::chrono::milliseconds after, GCancellable* cancellable, std::atomic<bool>* fired)
      : id_(after.count() > 0 ? Watchdog::get().arm(std::chrono::steady_clock::now() + after, cancellable, fired) : 0) {}
  ~Deadline() {
    if (id_) Watchdog::get().disarm(id_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::uint64_t id_;
};

// What a request sends on every hop. The body is handed to each hop as it is, without a copy
// (uploads can be large).
struct Outgoing {
  std::string method;
  Headers headers;  // less those the transport manages
  // Never null once prepare has succeeded, even for a request without a body; new_message relies
  // on that.
  GBytes* body = nullptr;
  std::vector<BodyFileRange> files;  // spliced into `body` as it is sent
  Outgoing() = default;
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;
  ~Outgoing() {
    if (body) g_bytes_unref(body);
  }
};

// Takes the request's method, headers and body into `out`; an error for a method or a header
// that cannot be sent.
Expected<void> prepare(HttpRequest& req, Outgoing& out) {
  out.method = req.method.empty() ? "GET" : req.method;
  // Later steps compare the method with upper-case names, so "post" has to become "POST" first.
  for (auto& c : out.method) c = static_cast<char>(g_ascii_toupper(c));
  if (!is_token(out.method)) return Error{"invalid request method"};
  for (auto& [name, value] : req.headers) {
    if (!is_token(name)) return Error{"invalid request header name"};
    // A line break would let a value start another header. The length 3 is given because the text
    // holds a NUL, where a plain literal would be cut off.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return Error{"invalid value for the request header " + name};
    }
    if (!managed_header(name)) out.headers.emplace_back(std::move(name), std::move(value));
  }
  // The bytes move to the heap and the GBytes becomes their owner, deleting them with its last
  // reference. A stream or message may therefore outlive the request struct.
  auto* owned = new Bytes(std::move(req.body));
  out.body = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  out.files = std::move(req.files);
  return {};
}

// Where a request goes: the URL libsoup uses, and what the allow-list saw of it.
struct Target {
  UriRef uri;
  ParsedUrl where;
};

// The request's first URL, parsed and held to the allow-list.
Expected<void> aim(const std::string& url, const HttpScope& scope, Target& target) {
  GError* err = nullptr;
  target.uri.reset(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &err));
  if (!target.uri.uri) {
    std::string why = err ? err->message : "unparsable";
    g_clear_error(&err);
    return Error{"invalid URL: " + why};
  }
  auto where = describe(target.uri.uri);
  if (!where) return Error{where.error()};
  if (!scope.allows(*where)) return Error{"url not allowed on the configured scope: " + where->origin};
  target.where = std::move(*where);
  return {};
}

// The message for one hop: the request's headers, and its body read from the files while it
// is sent (a fresh stream for every hop), or its bytes.
SoupMessage* new_message(const Outgoing& out, GUri* uri) {
  SoupMessage* msg = soup_message_new_from_uri(out.method.c_str(), uri);
  // Without this flag libsoup would follow redirects by itself, past the allow-list and the
  // dropping of credentials in follow.
  soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
  std::string content_type;
  for (const auto& [name, value] : out.headers) {
    // Held back because the calls that set the body take the type as an argument. If the header
    // occurs more than once, the last one counts.
    if (iequals(name, "content-type")) {
      content_type = value;
    } else {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
  }
  const char* type = content_type.empty() ? nullptr : content_type.c_str();
  if (!out.files.empty()) {
    goffset total = 0;
    GInputStream* streamed = body_stream_new(out.body, out.files, &total);
    soup_message_set_request_body(msg, type, streamed, total);
    g_object_unref(streamed);
  } else if (g_bytes_get_size(out.body) > 0 || out.method == "POST" || out.method == "PUT" || out.method == "PATCH") {
    soup_message_set_request_body_from_bytes(msg, type, out.body);
  } else if (type) {
    soup_message_headers_replace(headers, "Content-Type", type);
  }
  return msg;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Moves the request on to `location` (relative to where it went) after the `hop`th redirect,
// held to the allow-list like the first URL. Credentials belong to the origin they were meant
// for; a 303, or a 301 or 302 after a POST, goes on as a GET without a body.
Expected<void> follow(const char* location, int status, int hop, int max_redirects, const HttpScope& scope,
                      Target& target, Outgoing& out) {
  GUri* next = g_uri_parse_relative(target.uri.uri, location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  const std::string& origin = target.where.origin;
  if (!next) return Error{"the answer from " + origin + " redirects to an invalid URL"};
  UriRef next_ref(next);
  // hop starts at 0, so with a limit of 5 the redirects at hops 0 to 4 are followed and the one at
  // hop 5 fails. A limit of 0 refuses the first.
  if (hop + 1 > max_redirects) return Error{"too many redirects from " + origin};
  auto next_where = describe(next);
  // The text reads on from "an", so the errors of describe need to begin with "invalid URL".
  if (!next_where) return Error{"the answer from " + origin + " redirects to an " + next_where.error()};
  if (!scope.allows(*next_where)) {
    return Error{"the answer from " + origin + " redirects to a url not allowed on the configured scope: " +
                 next_where->origin};
  }
  // The origin includes scheme and port, so going from http to https on one host drops them too.
  // They are removed from `out` itself and do not return if a later hop leads back.
  if (next_where->origin != origin) {
    drop_header(out.headers, "authorization");
    drop_header(out.headers, "cookie");
  }
  // HEAD stays HEAD on a 303. A PUT keeps its method and body on a 301 or 302, and so does any
  // method on a 307 or 308.
  if ((status == 303 && out.method != "HEAD") || ((status == 301 || status == 302) && out.method == "POST")) {
    out.method = "GET";
    g_bytes_unref(out.body);
    // An empty body rather than null, and no files, since the next message is built from both. The
    // headers that described the old body go with it.
    out.body = g_bytes_new(nullptr, 0);
    out.files.clear();
    for (const char* h : {"content-type", "content-encoding", "content-language", "content-location"}) {
      drop_header(out.headers, h);
    }
  }
  // `origin` refers into target.where, so this must come after its last use.
  target.where = std::move(*next_where);
  target.uri.reset(next_ref.uri);
  // The reference now belongs to target; left in place, next_ref would release it a second time.
  next_ref.uri = nullptr;
  return {};
}

// The answer: its status, headers and whole body, which must not pass `max_body` bytes.
Expected<HttpResponse> read_answer(SoupMessage* msg, GInputStream* stream, const Target& target, GCancellable* cancellable,
                                   const std::atomic<bool>& timed_out, std::uint64_t max_body) {
  HttpResponse res;
  res.status = static_cast<int>(soup_message_get_status(msg));
  const char* reason = soup_message_get_reason_phrase(msg);
  res.status_text = reason ? reason : "";
  // Repeated headers, such as several Set-Cookie lines, stay separate entries in the order they
  // are listed.
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&it, &name, &value)) res.headers.emplace_back(name, value);
  char* final_url = g_uri_to_string(target.uri.uri);
  res.url = final_url;
  g_free(final_url);

  Bytes chunk(256 * 1024);
  for (;;) {
    gsize got = 0;
    GError* err = nullptr;
    if (!g_input_stream_read_all(stream, chunk.data(), chunk.size(), &got, cancellable, &err)) {
      std::string failure = error_text(err, timed_out.load(), target.where.origin, true);
      g_clear_error(&err);
      return Error{failure};
    }
    // Checked before the chunk is added, so the stored body never exceeds the limit; a body of
    // exactly max_body bytes passes.
    if (res.body.size() + got > max_body) return Error{"the answer from " + target.where.origin + " is too large"};
    res.body.insert(res.body.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    // read_all returns less than asked only at the end of the stream. A body of exactly 262144
    // bytes fills one chunk, and a second read of 0 bytes ends the loop.
    if (got < chunk.size()) return res;
  }
}

}  // namespace

HttpCancel::HttpCancel() : cancellable_(g_cancellable_new()) {}
HttpCancel::~HttpCancel() { g_object_unref(cancellable_); }
void HttpCancel::cancel() { g_cancellable_cancel(cancellable_); }

HttpClient::HttpClient(const HttpScope& scope, Options options) : scope_(scope), options_(std::move(options)) {
  // The options pass through C varargs, so each value must have exactly the property's type, hence
  // the cast and the `u`.
  session_ = soup_session_new_with_options("timeout", static_cast<guint>(options_.idle_timeout.count()), "idle-timeout",
                                           60u, nullptr);
  if (!options_.user_agent.empty()) soup_session_set_user_agent(session_, options_.user_agent.c_str());
}

HttpClient::~HttpClient() { g_object_unref(session_); }

Expected<HttpResponse> HttpClient::perform(HttpRequest req, const HttpCancel* cancel) const {
  HttpCancel own;
  GCancellable* cancellable = (cancel ? cancel : &own)->cancellable();
  // Declared before the deadline, as `own` is, so that both outlive it: the deadline is destroyed
  // first and disarms the watchdog while its pointers are still valid. It is armed once and covers
  // all hops together.
  std::atomic<bool> timed_out{false};
  const Deadline deadline(req.deadline, cancellable, &timed_out);
  Outgoing out;
  if (auto prepared = prepare(req, out); !prepared) return Error{prepared.error()};
  Target target;
  if (auto aimed = aim(req.url, scope_, target); !aimed) return Error{aimed.error()};

  for (int hop = 0;; ++hop) {
    SoupMessage* msg = new_message(out, target.uri.uri);
    GError* err = nullptr;
    // Returns once the answer's headers are in; the body is still to be read from the stream.
    GInputStream* stream = soup_session_send(session_, msg, cancellable, &err);
    if (!stream) {
      std::string text = error_text(err, timed_out.load(), target.where.origin, false);
      g_clear_error(&err);
      g_object_unref(msg);
      return Error{text};
    }
    const int status = static_cast<int>(soup_message_get_status(msg));
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(msg), "Location");
    // A redirect status without a Location header is handed back as an ordinary answer.
    if (is_redirect(status) && location) {
      g_input_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
      auto followed = follow(location, status, hop, options_.max_redirects, scope_, target, out);
      // Released only now because `location` points into the message's headers.
      g_object_unref(msg);
      if (!followed) return Error{followed.error()};
      continue;
    }
    auto answer = read_answer(msg, stream, target, cancellable, timed_out, options_.max_body);
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    g_object_unref(msg);
    return answer;
  }
}

}  // namespace shell
