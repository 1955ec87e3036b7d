// http: fetches for the page (multipart uploads, audio downloads) under the HTTP allow-list.
// A fetch takes four steps, so the page can cancel one in flight and bytes never pass through
// base64:
//   fetch        raw body = the request body; header "x-fetch" = the percent-encoded JSON
//                {url, method, headers: [[name, value], ...], timeoutMs}. Checks the URL
//                against the allow-list (no traffic when it is refused) and answers a request id.
//   fetch_send   {rid}: sends it, follows redirects, reads the answer; answers
//                {status, statusText, url, headers: [[name, value], ...]}.
//   fetch_read_body {rid}: answers the body's raw bytes and forgets the request.
//   fetch_cancel {rid} / fetch_cancel_body {rid}: ends the request, or drops an unread answer.
#include <mutex>
#include <optional>

#include "shell/http_client.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

class PendingFetch final : public Resource {
 public:
  explicit PendingFetch(HttpRequest request) : request_(std::move(request)) {}
  void close() override { cancel_.cancel(); }

  // Sends at most once; a second send of the same request is refused.
  std::optional<HttpRequest> take_request() {
    std::lock_guard lock(mu_);
    if (sent_) return std::nullopt;
    sent_ = true;
    return std::move(request_);
  }
  void set_body(Bytes body) {
    std::lock_guard lock(mu_);
    body_ = std::move(body);
    received_ = true;
  }
  std::optional<Bytes> take_body() {
    std::lock_guard lock(mu_);
    if (!received_) return std::nullopt;
    received_ = false;
    return std::move(body_);
  }
  const HttpCancel& cancel() const { return cancel_; }

 private:
  std::mutex mu_;
  HttpRequest request_;
  bool sent_ = false;
  bool received_ = false;
  Bytes body_;
  HttpCancel cancel_;
};

Json header_list(const Headers& headers) {
  Json out = Json::array();
  for (const auto& [k, v] : headers) out.push_back(Json::array({k, v}));
  return out;
}

Expected<HttpRequest> parse_request(Invoke& call) {
  auto meta_text = encoded_header(call, "x-fetch");
  if (!meta_text) return Error{meta_text.error()};
  if (!*meta_text) return Error{call.arg_error("request", "send the request in the x-fetch header")};
  Json meta = Json::parse(**meta_text, nullptr, false);
  if (!meta.is_object() || !meta.contains("url") || !meta["url"].is_string()) {
    return Error{call.arg_error("request", "expected {url, method, headers}")};
  }
  HttpRequest req;
  req.url = meta["url"].get<std::string>();
  if (meta.contains("method") && meta["method"].is_string()) req.method = meta["method"].get<std::string>();
  if (meta.contains("headers")) {
    if (!meta["headers"].is_array()) return Error{call.arg_error("headers", "expected a list of [name, value]")};
    for (const auto& h : meta["headers"]) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) {
        return Error{call.arg_error("headers", "expected a list of [name, value]")};
      }
      req.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    }
  }
  if (meta.contains("timeoutMs") && meta["timeoutMs"].is_number_unsigned()) {
    req.deadline = std::chrono::milliseconds(meta["timeoutMs"].get<std::uint64_t>());
  }
  if (Bytes* body = std::get_if<Bytes>(&call.body)) req.body = std::move(*body);
  return req;
}

class HttpPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "http"; }

  Expected<void> setup(ShellHost& host) override {
    HttpClient::Options options;
    options.user_agent = host.config().identity.product_name + "/" + host.config().identity.version;
    client_ = std::make_shared<HttpClient>(host.permissions().http, options);
    return {};
  }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    AppHandle app = host.app();
    ResourceTable& table = app.core().resources;
    if (cmd == "fetch") {
      auto req = parse_request(call);
      if (!req) {
        call.responder.reject(req.error());
        return true;
      }
      // Refused here, before anything is sent or looked up.
      if (auto allowed = host.permissions().http.check(req->url); !allowed) {
        call.responder.reject(allowed.error());
        return true;
      }
      call.responder.resolve(table.add(call.window, std::make_shared<PendingFetch>(std::move(*req))));
      return true;
    }
    auto rid = rid_arg(call);
    if (!rid) {
      call.responder.reject(rid.error());
      return true;
    }
    auto pending = table.get<PendingFetch>(*rid, call.window);
    if (!pending) {
      call.responder.reject("no request with id " + std::to_string(*rid));
      return true;
    }
    if (cmd == "fetch_send") {
      auto req = pending->take_request();
      if (!req) {
        call.responder.reject("the request was sent already");
        return true;
      }
      answer_from_blocking(app, call.responder,
                           [client = client_, pending, app, r = *rid, owner = call.window,
                            req = std::move(*req)]() mutable -> Answer {
                             auto res = client->perform(std::move(req), &pending->cancel());
                             if (!res) {
                               app.core().resources.close(r, owner);
                               return Error{res.error()};
                             }
                             pending->set_body(std::move(res->body));
                             return Payload(Json{{"status", res->status},
                                                 {"statusText", res->status_text},
                                                 {"url", res->url},
                                                 {"headers", header_list(res->headers)}});
                           });
    } else if (cmd == "fetch_read_body") {
      auto body = pending->take_body();
      if (!body) {
        call.responder.reject("the answer has not arrived yet");
        return true;
      }
      table.close(*rid, call.window);
      call.responder.resolve_bytes(std::move(*body));
    } else if (cmd == "fetch_cancel" || cmd == "fetch_cancel_body") {
      table.close(*rid, call.window);
      call.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace

std::unique_ptr<Plugin> http() { return std::make_unique<HttpPlugin>(); }

}  // namespace shell::plugins
