/*
 * Answers requests on the app scheme: a path that names a command becomes an Invoke for dispatch_,
 * any other path is served as an embedded asset. A call is first checked against its window and
 * origin. Its body then comes from the request itself or, when the page sent a hand-over number,
 * through a memory file that the page helper fills. Answers leave through SchemeResponseSink,
 * which posts them to the GTK thread, where respond() finishes the request. When the helper fails,
 * an answer goes in the response instead, and a body is asked for again.
 */
#include "shell/page/app_scheme.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "shell/core/config.h"
#include "shell/core/ipc.h"
#include "shell/core/main_thread.h"
#include "shell/files/files.h"
#include "shell/page/file_handover.h"

namespace shell {
namespace {

// Finishes a scheme request with a full answer. Main thread; takes `bytes`.
void respond(WebKitURISchemeRequest* request, int status, const char* type, GBytes* bytes, const char* ipc_result,
             const std::string& csp = {}, bool handed_over = false) {
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Content-Type", type);
  if (ipc_result) soup_message_headers_append(headers, "X-Ipc-Result", ipc_result);
  if (handed_over) soup_message_headers_append(headers, kHandedOverHeader, "1");
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  // The response takes over the headers, so they are not released below; response, stream and
  // bytes each lose only the reference held here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Bytes that the answer's stream reads in place, freed with it.
template <typename T>
GBytes* bytes_owning(T&& value) {
  // data() is read after the move: a short std::string keeps its characters inside the object, so
  // only the heap object's pointer stays valid until the free function deletes it.
  auto* heap = new std::decay_t<T>(std::forward<T>(value));
  return g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::decay_t<T>*>(p); },
                                    heap);
}

// Answers a call through its scheme request, on the GTK thread. A raw answer of
// kCallHandOverFrom bytes or more goes to the page helper of the calling view when the page
// offered a number for it; the page then takes it from there.
class SchemeResponseSink final : public ResponseSink {
 public:
  explicit SchemeResponseSink(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeResponseSink() override {
    // The last owner may let go on another thread, so the release is posted to the GTK thread.
    if (request_) post_to_main([r = request_] { g_object_unref(r); });
  }

  // Set before the call runs.
  void offer_hand_over(std::uint64_t id, std::function<bool()> current) {
    answer_id_ = id;
    current_ = std::move(current);
  }

  void answer(bool ok, Payload body) override {
    // Taking the request out makes the first answer the only one: a second answer, or one after
    // resend(), finds null and returns.
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (!request) return;
    std::shared_ptr<const Bytes> large;
    // Only raw bytes qualify: JSON of any size, or an answer while answer_id_ is 0 (nothing
    // offered), goes in the response.
    if (auto* raw = std::get_if<Bytes>(&body); raw && answer_id_ && raw->size() >= kCallHandOverFrom) {
      large = std::make_shared<const Bytes>(std::move(*raw));
    }
    post_to_main([request, ok, body = std::move(body), large, id = answer_id_, current = current_]() mutable {
      if (large) {
        hand_over(request, ok, std::move(large), id, current);
      } else {
        finish(request, ok, std::move(body));
      }
      g_object_unref(request);
    });
  }

  // The page's helper could not take the body: the page sends it in the call instead.
  void resend() {
    // Runs on the GTK thread without posting. The status is 200 and null is valid JSON, so only
    // the X-Ipc-Result value marks this as no result.
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (!request) return;
    respond(request, 200, "application/json", g_bytes_new_static("null", 4), "resend");
    g_object_unref(request);
  }

 private:
  static void finish(WebKitURISchemeRequest* request, bool ok, Payload body) {
    GBytes* bytes;
    const char* type;
    if (auto* raw = std::get_if<Bytes>(&body)) {
      bytes = bytes_owning(std::move(*raw));
      type = "application/octet-stream";
    } else {
      // dump() would throw on text that is not valid UTF-8; with replace, such bytes become U+FFFD
      // and the call still gets its answer.
      bytes = bytes_owning(std::get<Json>(body).dump(-1, ' ', false, Json::error_handler_t::replace));
      type = "application/json";
    }
    respond(request, 200, type, bytes, ok ? "ok" : "error");
  }

  // The bytes stream to the page's helper through a socket that a thread of ours writes into
  // while the helper reads: no copy of them waits anywhere in between. Main thread.
  static void hand_over(WebKitURISchemeRequest* request, bool ok, std::shared_ptr<const Bytes> bytes, std::uint64_t id,
                        const std::function<bool()>& current) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (!current() || !view) {  // the page is gone, its request with it
      std::fprintf(stderr, "[shell] a large answer came after its page was gone: dropped\n");
      finish(request, false, Json("the page that made the call is gone"));
      return;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      std::fprintf(stderr, "[shell] a call's answer goes through the call: %s\n", errno_text(errno).c_str());
      finish_shared(request, ok, std::move(bytes));
      return;
    }
    const int size = 4 * 1024 * 1024;  // as far as the system allows: fewer turns between the two sides
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // send() blocks while the socket buffer is full, which would stall the GTK loop if done here.
    // The thread shares ownership of the bytes, so it may outlast the request.
    std::thread([bytes, fd = ends[1]] {
      // Ends when all is written or the helper closed its end (it failed, or the page is gone).
      std::size_t done = 0;
      while (done < bytes->size()) {
        // MSG_NOSIGNAL turns a closed far end into an EPIPE error rather than a SIGPIPE that would
        // end the process. A call may take only part: if 4 of 10 MiB went, the next starts at
        // offset 4 MiB.
        const ssize_t n = ::send(fd, bytes->data() + done, bytes->size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }).detach();
    // The task in answer() drops its reference as soon as this returns, but the helper's reply
    // comes later; this one lasts until the callback has answered.
    g_object_ref(request);
    hand_stream_to_view(view, ends[0], id, bytes->size(), [request, ok, bytes](std::string why) {
      if (why.empty()) {
        // The body is empty here; kHandedOverHeader tells the page that the bytes went through its
        // helper, while ok still travels in X-Ipc-Result.
        respond(request, 200, "application/octet-stream", g_bytes_new_static("", 0), ok ? "ok" : "error", {}, true);
      } else {
        std::fprintf(stderr, "[shell] a call's answer goes through the call: %s\n", why.c_str());
        finish_shared(request, ok, bytes);
      }
      g_object_unref(request);
    });
  }

  // Answers with bytes others may still be reading (without copying them).
  static void finish_shared(WebKitURISchemeRequest* request, bool ok, std::shared_ptr<const Bytes> bytes) {
    // The GBytes owns one share through this heap pointer, so the bytes live until both the
    // response stream and the writing thread are done.
    auto* holder = new std::shared_ptr<const Bytes>(std::move(bytes));
    GBytes* gbytes = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
                                                [](gpointer p) { delete static_cast<std::shared_ptr<const Bytes>*>(p); }, holder);
    respond(request, 200, "application/octet-stream", gbytes, ok ? "ok" : "error");
  }

  // Holds one reference until the request is answered or resent, then null.
  WebKitURISchemeRequest* request_;
  std::uint64_t answer_id_ = 0;
  std::function<bool()> current_;
};

// Reads until a short block marks the end: a body of 300 KiB fills one 256 KiB block, then gives
// 44 KiB and stops; one of exactly 256 KiB needs a second read that gives 0.
Bytes read_all(GInputStream* stream) {
  Bytes out;
  if (!stream) return out;
  guint8 buf[256 * 1024];
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, buf, sizeof buf, &got, nullptr, nullptr)) break;
    out.insert(out.end(), buf, buf + got);
    if (got < sizeof buf) break;
  }
  return out;
}

}  // namespace

void AppScheme::register_on(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, &AppScheme::on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

void AppScheme::on_request(WebKitURISchemeRequest* request, void* self) {
  static_cast<AppScheme*>(self)->handle(request);
}

void AppScheme::handle(WebKitURISchemeRequest* request) {
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  std::string path = path_c ? path_c : "/";
  if (auto command = ipc_command_from_path(path)) {
    answer_call(request, std::move(*command));
  } else {
    answer_asset(request, std::move(path));
  }
}

void AppScheme::answer_asset(WebKitURISchemeRequest* request, std::string path) {
  if (path.empty() || path == "/") path = "/index.html";
  auto content = assets_.load(path);
  // Two layers can fail: no content means the path was not found (404); content without a value
  // means it was found but could not be loaded intact (500).
  if (!content || !*content) {
    const char* text = content ? "the embedded asset is damaged" : "not found";
    respond(request, content ? 500 : 404, "text/plain; charset=utf-8", g_bytes_new_static(text, std::strlen(text)),
            nullptr, csp_);
    return;
  }
  const std::string type = content_type_for(path);
  respond(request, 200, type.c_str(), bytes_owning(std::move(content->value())), nullptr, csp_);
}

void AppScheme::answer_call(WebKitURISchemeRequest* request, std::string command) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::optional<Caller> caller = view ? find_(view) : std::nullopt;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = req_headers ? soup_message_headers_get_one(req_headers, "Origin") : nullptr;
  const char* referer = req_headers ? soup_message_headers_get_one(req_headers, "Referer") : nullptr;
  const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  auto sink = std::make_shared<SchemeResponseSink>(request);
  if (!caller || !trusted_ipc_caller(true, view_uri ? view_uri : "", origin, referer, method ? method : "")) {
    // Logged so that a refused caller can be told from a page that never called.
    const std::string from = !origin ? "no origin" : std::string_view(origin) == "null" ? "an opaque origin" : url_origin(origin);
    std::fprintf(stderr, "[shell] refused a call to %.100s in window \"%s\": a %s from %s, not from the app's own page\n",
                 command.c_str(), caller ? caller->label.c_str() : "?", method ? method : "request", from.c_str());
    sink->answer(false, Json("calls are accepted only from the app's own pages"));
    return;
  }
  // Shared, because a body from the helper arrives after this function has returned.
  auto call = std::make_shared<Invoke>();
  call->command = std::move(command);
  call->window = caller->label;
  call->channels = caller->channels;
  call->current = caller->current;
  if (req_headers) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, req_headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) call->headers.emplace_back(name, value);
  }
  const std::string* answer_number = find_header(call->headers, kAnswerHandOverHeader);
  // A malformed number here only loses the offer, and the answer goes in the response; a malformed
  // body number below ends the call, as the body is not in the request.
  if (auto id = answer_number ? hand_over_number(*answer_number) : std::nullopt) sink->offer_hand_over(*id, caller->current);
  const std::string* body_number = find_header(call->headers, kBodyHandOverHeader);
  const std::optional<std::uint64_t> body_id = body_number ? hand_over_number(*body_number) : std::nullopt;
  // Noted now, because body_number points into the headers, which the next line changes.
  const bool body_offered = body_number != nullptr;
  drop_transport_headers(call->headers);
  // The type comes without its parameters: application/json; charset=utf-8 gives application/json.
  // It is copied, as the text belongs to the request.
  const char* type_c = req_headers ? soup_message_headers_get_content_type(req_headers, nullptr) : nullptr;
  std::string type = type_c ? type_c : "";

  // Runs the call with its body; on the GTK thread.
  auto run = [this, sink, call](const std::string& type, Bytes raw) {
    // The responder comes first, so that a body that ipc_body() refuses can be rejected through
    // it.
    call->responder = Responder(sink, call->command);
    auto body = ipc_body(type.empty() ? nullptr : type.c_str(), std::move(raw));
    if (!body) {
      call->responder.reject(body.error());
      return;
    }
    call->body = std::move(*body);
    dispatch_(*call);
  };

  if (!body_offered) {
    GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
    Bytes raw = read_all(body_stream);
    if (body_stream) g_object_unref(body_stream);
    run(type, std::move(raw));
    return;
  }
  if (!body_id) {
    sink->answer(false, Json("the call's body cannot be read: its hand-over number is malformed"));
    return;
  }
  // The body waits in the page: its helper writes it into a memory file of ours.
  auto file = memory_file_new("vev-call-body");
  // hand_file_to_view takes the descriptor it gets, so the helper is given a duplicate and ours
  // stays open to read the file back.
  const int theirs = file ? ::fcntl(*file, F_DUPFD_CLOEXEC, 0) : -1;
  if (theirs < 0) {
    std::fprintf(stderr, "[shell] the body of a call to %s goes through the call: %s\n", call->command.c_str(),
                 file ? errno_text(errno).c_str() : file.error().c_str());
    if (file) ::close(*file);
    // The call has not been dispatched yet, so the page can send it again without running it
    // twice.
    sink->resend();
    return;
  }
  // Each path through the callback closes our descriptor and runs, answers or resends the call
  // once. Whether the page is still current comes first, since a resend would otherwise reach
  // nobody.
  hand_file_to_view(view, FileDirection::from_page, theirs, *body_id,
                    [run, sink, call, fd = *file, type, current = caller->current](std::string why) {
                      if (!current()) {
                        // Reloaded or left meanwhile: the call went with its page.
                        ::close(fd);
                        sink->answer(false, Json("the page that made the call is gone"));
                        return;
                      }
                      if (!why.empty()) {
                        ::close(fd);
                        std::fprintf(stderr, "[shell] the body of a call to %s goes through the call: %s\n",
                                     call->command.c_str(), why.c_str());
                        sink->resend();
                        return;
                      }
                      auto bytes = file_bytes(fd);
                      ::close(fd);
                      if (!bytes) {
                        sink->answer(false, Json("the call's body cannot be read: " + bytes.error()));
                        return;
                      }
                      run(type, std::move(*bytes));
                    });
}

}  // namespace shell
