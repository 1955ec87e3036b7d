// http: fetches for the page (multipart uploads, audio downloads) under the HTTP allow-list.
// A fetch takes four steps, so the page can cancel one in flight and bytes never pass through
// base64:
//   fetch        raw body = the request body; header "x-fetch" = the percent-encoded JSON
//                {url, method, headers: [[name, value], ...], timeoutMs, files}. Checks the URL
//                against the allow-list (no traffic when it is refused) and answers a request id.
//                `files`: [{at, path, offset, length}], file ranges that go into the body at
//                byte `at` (ascending), read from disk while the request is sent, so a large
//                upload never passes through the page or sits in memory. Each path must be
//                in the file-system scope (checked the canonical way, as the fs plugin does)
//                and, when the range names a `root`, inside that folder too; `length` missing:
//                the rest of the file.
//   fetch_send   {rid}: sends it, follows redirects, reads the answer; answers
//                {status, statusText, url, headers: [[name, value], ...]}.
//   fetch_read_body {rid}: answers the body's raw bytes and forgets the request.
//   fetch_cancel {rid} / fetch_cancel_body {rid}: ends the request, or drops an unread answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "shell/http/http_client.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

// A file range as the page asks for it; opened when the request is sent.
struct FileSpec {
  std::size_t at = 0;
  std::string path;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> length;
  std::optional<std::string> root;
};

struct ParsedFetch {
  HttpRequest request;
  std::vector<FileSpec> files;
};

class PendingFetch final : public Resource {
 public:
  PendingFetch(HttpRequest request, std::vector<FileSpec> files) : request_(std::move(request)), files_(std::move(files)) {}
  const std::vector<FileSpec>& files() const { return files_; }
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
  const std::vector<FileSpec> files_;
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

Expected<std::vector<FileSpec>> parse_files(Invoke& call, const Json& meta, std::size_t body_size) {
  std::vector<FileSpec> out;
  if (!meta.contains("files") || meta["files"].is_null()) return out;
  const auto bad = [&] { return Error{call.arg_error("files", "expected [{at, path, offset, length}] in ascending order within the body")}; };
  if (!meta["files"].is_array()) return bad();
  for (const auto& f : meta["files"]) {
    if (!f.is_object() || !f.contains("at") || !f["at"].is_number_unsigned() || !f.contains("path") || !f["path"].is_string()) return bad();
    FileSpec spec;
    spec.at = f["at"].get<std::size_t>();
    spec.path = f["path"].get<std::string>();
    if (f.contains("offset") && !f["offset"].is_null()) {
      if (!f["offset"].is_number_unsigned()) return bad();
      spec.offset = f["offset"].get<std::uint64_t>();
    }
    if (f.contains("length") && !f["length"].is_null()) {
      if (!f["length"].is_number_unsigned()) return bad();
      spec.length = f["length"].get<std::uint64_t>();
    }
    if (f.contains("root") && !f["root"].is_null()) {
      if (!f["root"].is_string() || f["root"].get<std::string>().empty()) return bad();
      spec.root = f["root"].get<std::string>();
    }
    if (spec.at > body_size || (!out.empty() && spec.at < out.back().at)) return bad();
    out.push_back(std::move(spec));
  }
  return out;
}

// Opens the ranges' files (inside the scope, regular files only) and checks that each range lies
// within its file as it is now.
Expected<std::vector<BodyFileRange>> open_ranges(const std::vector<FileSpec>& specs, const FsScope& scope,
                                                 const PathResolver& resolver) {
  std::vector<BodyFileRange> out;
  for (const auto& spec : specs) {
    auto canonical = scope.check(spec.path, resolver, true);
    if (!canonical) return Error{canonical.error()};
    if (spec.root) {
      if (auto inside = check_inside(*canonical, *spec.root); !inside) return Error{inside.error()};
    }
    const int fd = ::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Error{"cannot open " + canonical->string() + ": " + std::strerror(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Error{"cannot send " + canonical->string() + ": not a regular file"};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_shared<OpenedFile>(fd, canonical->string(), static_cast<std::uint64_t>(st.st_size));
    const std::uint64_t size = file->size();
    if (spec.offset > size || (spec.length && *spec.length > size - spec.offset)) {
      return Error{"cannot send " + canonical->string() + ": the range asked for lies beyond the end of the file"};
    }
    out.push_back(BodyFileRange{spec.at, file, spec.offset, spec.length.value_or(size - spec.offset)});
  }
  return out;
}

Expected<ParsedFetch> parse_request(Invoke& call) {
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
  auto files = parse_files(call, meta, req.body.size());
  if (!files) return Error{files.error()};
  return ParsedFetch{std::move(req), std::move(*files)};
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
      if (auto allowed = host.permissions().http.check(req->request.url); !allowed) {
        call.responder.reject(allowed.error());
        return true;
      }
      call.responder.resolve(
          table.add(call.window, std::make_shared<PendingFetch>(std::move(req->request), std::move(req->files))));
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
                           [client = client_, pending, app, r = *rid, owner = call.window, &scope = host.permissions().fs,
                            req = std::move(*req)]() mutable -> Answer {
                             auto ranges = open_ranges(pending->files(), scope, app.path());
                             if (!ranges) {
                               app.core().resources.close(r, owner);
                               return Error{ranges.error()};
                             }
                             req.files = std::move(*ranges);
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
