/*
 * Serves the app's URI scheme inside WebKitGTK. A path that names an IPC command becomes a call,
 * and any other path is looked up in the embedded assets. A call first has its caller checked,
 * then its headers and body are gathered into an Invoke and dispatched. Its answer comes back
 * through a sink that holds the request and posts to the GTK thread, so a handler may answer after
 * the request callback has returned. Both routes end in the same function, which builds the
 * response.
 */
#include "shell/app_scheme.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "shell/config.h"
#include "shell/ipc.h"
#include "shell/main_thread.h"

namespace shell {
namespace {

// Finishes a scheme request with a full answer. Main thread; takes `bytes`.
void respond(WebKitURISchemeRequest* request, int status, const char* type, GBytes* bytes, const char* ipc_result,
             const std::string& csp = {}) {
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Content-Type", type);
  if (ipc_result) soup_message_headers_append(headers, "X-Ipc-Result", ipc_result);
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the response hold their own references by now, so only this function's are
  // dropped. The headers are not freed here because the response took them over.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Answers a call through its scheme request, on the GTK thread.
class SchemeResponseSink final : public ResponseSink {
 public:
  // The extra reference keeps the request alive until the answer, which may come long after
  // WebKit's callback has returned.
  explicit SchemeResponseSink(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // request_ is still set only if no answer was given. The release is posted because the last
  // owner of the sink may let go of it on another thread.
  ~SchemeResponseSink() override {
    if (request_) post_to_main([r = request_] { g_object_unref(r); });
  }

  void answer(bool ok, Payload body) override {
    // Emptying request_ hands its reference to the posted task, so the destructor does not release
    // it a second time.
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    post_to_main([request, ok, body = std::move(body)]() mutable {
      finish(request, ok, std::move(body));
      g_object_unref(request);
    });
  }

 private:
  static void finish(WebKitURISchemeRequest* request, bool ok, Payload body) {
    GBytes* bytes;
    const char* type;
    if (auto* raw = std::get_if<Bytes>(&body)) {
      bytes = g_bytes_new(raw->data(), raw->size());
      type = "application/octet-stream";
    } else {
      // Invalid UTF-8 in a string is replaced rather than thrown on; an exception here would
      // escape into the main loop.
      std::string text = std::get<Json>(body).dump(-1, ' ', false, Json::error_handler_t::replace);
      bytes = g_bytes_new(text.data(), text.size());
      type = "application/json";
    }
    // A rejected call is also sent with status 200, so the page has to read X-Ipc-Result to tell
    // failure from success.
    respond(request, 200, type, bytes, ok ? "ok" : "error");
  }

  WebKitURISchemeRequest* request_;
};

// Collects a stream in blocks of 256 KiB; a null stream gives no bytes. A block comes back short
// only at the end, so a 600 KiB body takes three reads: 256, 256 and 88 KiB.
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
  // WebKit keeps the bare `this` and gets no destroy callback, so this object must outlive the
  // context's use of the scheme.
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
  // Two levels of failure: no value means the path is not in the table (404), a value holding an
  // error means its data did not decompress (500).
  if (!content || !*content) {
    const char* text = content ? "the embedded asset is damaged" : "not found";
    respond(request, content ? 500 : 404, "text/plain; charset=utf-8", g_bytes_new_static(text, std::strlen(text)),
            nullptr, csp_);
    return;
  }
  Bytes& data = content->value();
  const std::string type = content_type_for(path);
  respond(request, 200, type.c_str(), g_bytes_new(data.data(), data.size()), nullptr, csp_);
}

void AppScheme::answer_call(WebKitURISchemeRequest* request, std::string command) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::optional<Caller> caller = view ? find_(view) : std::nullopt;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = req_headers ? soup_message_headers_get_one(req_headers, "Origin") : nullptr;
  const char* referer = req_headers ? soup_message_headers_get_one(req_headers, "Referer") : nullptr;
  const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // Made before the caller check so that a refusal is answered through the same route as a result.
  auto sink = std::make_shared<SchemeResponseSink>(request);
  if (!caller || !trusted_ipc_caller(true, view_uri ? view_uri : "", origin, referer, method ? method : "")) {
    // Logged so that a refused caller can be told from a page that never called.
    const std::string from = !origin ? "no origin" : std::string_view(origin) == "null" ? "an opaque origin" : url_origin(origin);
    std::fprintf(stderr, "[shell] refused a call to %.100s in window \"%s\": a %s from %s, not from the app's own page\n",
                 command.c_str(), caller ? caller->label.c_str() : "?", method ? method : "request", from.c_str());
    sink->answer(false, Json("calls are accepted only from the app's own pages"));
    return;
  }
  Invoke call;
  // `command` is moved from here on; later code must read call.command.
  call.command = std::move(command);
  call.window = caller->label;
  call.channels = caller->channels;
  call.responder = Responder(sink, call.command);
  if (req_headers) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, req_headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) call.headers.emplace_back(name, value);
  }
  GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
  Bytes raw = read_all(body_stream);
  // WebKit hands over a reference to the body stream, so it is released here once read.
  if (body_stream) g_object_unref(body_stream);
  // The returned type has its parameters stripped: "application/json; charset=utf-8" arrives as
  // "application/json".
  const char* type = req_headers ? soup_message_headers_get_content_type(req_headers, nullptr) : nullptr;
  auto body = ipc_body(type, std::move(raw));
  if (!body) {
    call.responder.reject(body.error());
    return;
  }
  call.body = std::move(*body);
  dispatch_(call);
}

}  // namespace shell
