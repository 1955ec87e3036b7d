// The HTTP client and plugin against loopback servers: bodies arrive byte-exact, nothing leaves
// for a URL off the allow-list (the first or a redirect's), credentials stay with their origin,
// and a server that never answers ends in the time-out error.
#include <gtest/gtest.h>

#include <random>

#include "test_support/loopback_server.h"
#include "test_support/plugin_host.h"
#include "shell/http/http_client.h"
#include "shell/plugins/plugins.h"

namespace {

using shell::Bytes;
using shell::HttpClient;
using shell::HttpRequest;
using shell::Json;
using testing_support::LoopbackServer;
using testing_support::ServerRequest;

// Builds an allow-list from literal patterns. Each parse result is dereferenced without a check,
// so a pattern passed here must be one that parses.
shell::HttpScope scope(std::initializer_list<const char*> patterns) {
  shell::HttpScope s;
  for (const char* p : patterns) s.allow(*shell::UrlPattern::parse(p));
  return s;
}

// One list shared by the tests, built on the first call and alive until the program ends, so the
// returned reference stays valid. It names both spellings of the local machine because the
// redirect test uses them as two different hosts.
const shell::HttpScope& loopback() {
  static const auto s = scope({"http://127.0.0.1:*/*", "http://localhost:*/*"});
  return s;
}

// GLib returns a newly allocated hex string that the caller must release, so it is copied into a
// std::string before g_free.
std::string sha256(const void* data, std::size_t n) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, static_cast<const guchar*>(data), n);
  std::string out(hex);
  g_free(hex);
  return out;
}

TEST(HttpClient, AMultipartBodyArrivesByteExactWithItsContentType) {
  LoopbackServer server([](const ServerRequest& r) {
    // The server answers with the hash of what it received, so 64 hex characters stand for the
    // whole upload when compared with the hash taken before sending.
    return LoopbackServer::answer(200, sha256(r.body.data(), r.body.size()), "Content-Type: text/plain\r\nx-filename: a.wav\r\n");
  });
  // 3 * 1024 * 1024 + 11 is 3145739 bytes, an odd length that leaves a partial last block whatever
  // power-of-two buffer size carries it. The fixed seed below gives the same bytes on every run.
  Bytes body(3 * 1024 * 1024 + 11);
  std::mt19937 rng(3);
  for (auto& b : body) b = static_cast<std::uint8_t>(rng());
  const std::string expected = sha256(body.data(), body.size());
  HttpClient client(loopback(), {});
  HttpRequest req;
  req.url = server.url("/api/database/cloud/upload");
  // Given in lower case on purpose: the server must see "POST".
  req.method = "post";
  req.headers = {{"Content-Type", "multipart/form-data; boundary=XyZ"}, {"Authorization", "Bearer t"}};
  req.body = body;
  auto res = client.perform(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(std::string(res->body.begin(), res->body.end()), expected);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.headers.at("content-type"), "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(seen.headers.at("authorization"), "Bearer t");
  // The server wrote this header as "x-filename", so finding it here also proves that the lookup
  // ignores case.
  const auto* filename = shell::find_header(res->headers, "X-Filename");
  ASSERT_NE(filename, nullptr);
  EXPECT_EQ(*filename, "a.wav");
}

TEST(HttpClient, AUrlOffTheAllowListMakesNoConnection) {
  LoopbackServer server([](const ServerRequest&) { return LoopbackServer::answer(200, "hi"); });
  const auto only_product = scope({"https://quorbel.lomarte.example/*"});
  HttpClient client(only_product, {});
  // Three ways to miss the list: the plain numeric address, the localhost name, and a URL that
  // puts the listed host name before the "@". There it is only user information, and the real host
  // is 127.0.0.1.
  for (const std::string url : {server.url("/x"), "http://localhost:" + std::to_string(server.port()) + "/",
                                "http://quorbel.lomarte.example@127.0.0.1:" + std::to_string(server.port()) + "/"}) {
    HttpRequest req;
    req.url = url;
    auto res = client.perform(req);
    ASSERT_FALSE(res) << url;
  }
  // An error alone would not prove that nothing was sent; the server's own connection count does.
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, RedirectsAreCheckedOnEveryHopAndCarryCredentialsOnlyWithinTheirOrigin) {
  LoopbackServer other([](const ServerRequest&) { return LoopbackServer::answer(200, "other"); });
  const std::string other_url = "http://localhost:" + std::to_string(other.port());
  LoopbackServer first([&](const ServerRequest& r) {
    if (r.target == "/same") return LoopbackServer::answer(302, "", "Location: /final\r\n");
    if (r.target == "/cross") return LoopbackServer::answer(307, "", "Location: " + other_url + "/landing\r\n");
    if (r.target == "/see-other") return LoopbackServer::answer(303, "", "Location: " + other_url + "/result\r\n");
    // Redirects to itself, so only the client's limit on hops can end it.
    if (r.target == "/loop") return LoopbackServer::answer(302, "", "Location: /loop\r\n");
    return LoopbackServer::answer(200, "first");
  });
  HttpClient client(loopback(), {});
  // Each run sends both Authorization and Content-Type, so when one is absent at the far end, the
  // redirect handling removed it.
  auto run = [&](const std::string& path, const std::string& method = "GET", const std::string& body = "") {
    HttpRequest req;
    req.url = first.url(path);
    req.method = method;
    req.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "text/plain"}};
    req.body = Bytes(body.begin(), body.end());
    return client.perform(req);
  };

  auto same = run("/same");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->url, first.url("/final"));
  // The last recorded request is the one for /final, since perform returns only after the whole
  // chain is done.
  EXPECT_EQ(first.requests().back().headers.count("authorization"), 1u) << "same origin keeps it";

  auto cross = run("/cross", "PUT", "payload");
  ASSERT_TRUE(cross) << cross.error();
  auto landed = other.requests().back();
  EXPECT_EQ(landed.target, "/landing");
  EXPECT_EQ(landed.headers.count("authorization"), 0u) << "dropped on leaving the origin";
  EXPECT_EQ(landed.method, "PUT");
  EXPECT_EQ(landed.body, "payload") << "307 repeats the request";

  auto see_other = run("/see-other", "POST", "form");
  ASSERT_TRUE(see_other) << see_other.error();
  landed = other.requests().back();
  // A 303 turns the POST into a GET without a body, and the header describing that body has to go
  // with it.
  EXPECT_EQ(landed.method, "GET");
  EXPECT_EQ(landed.body, "");
  EXPECT_EQ(landed.headers.count("content-type"), 0u);

  auto loop = run("/loop");
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().find("too many redirects"), std::string::npos);

  // The same redirect under a list that names only the first server: refused before the hop.
  const int before = other.connections();
  const auto numeric_only = scope({"http://127.0.0.1:*/*"});
  HttpClient strict(numeric_only, {});
  HttpRequest req;
  req.url = first.url("/cross");
  auto refused = strict.perform(req);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not allowed"), std::string::npos) << refused.error();
  // Compared with the earlier count rather than zero, because the /cross and /see-other runs above
  // already connected to this server.
  EXPECT_EQ(other.connections(), before);
}

TEST(HttpClient, AServerThatNeverAnswersEndsInTheTimeOutError) {
  // An empty string from the handler makes the server hold the request without answering it.
  LoopbackServer hung([](const ServerRequest&) { return std::string(); });
  HttpClient client(loopback(), {});
  HttpRequest req;
  req.url = hung.url("/slow");
  req.deadline = std::chrono::milliseconds(400);
  const auto start = std::chrono::steady_clock::now();
  auto res = client.perform(req);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(res);
  // The whole message is compared: it names scheme, host and port but leaves out the path /slow.
  EXPECT_EQ(res.error(), "the request to http://127.0.0.1:" + std::to_string(hung.port()) + " timed out");
  // A loose bound, over ten times the 400 ms deadline, so a slow machine does not fail the test.
  EXPECT_LT(took, std::chrono::seconds(5));

  // Without a deadline, the idle time-out ends it.
  HttpClient::Options quick;
  quick.idle_timeout = std::chrono::seconds(1);
  HttpClient idle(loopback(), quick);
  // Zero means no deadline. The request is reused, so without this reset the 400 ms limit would
  // fire before the one-second idle limit and hide it.
  req.deadline = std::chrono::milliseconds(0);
  auto idled = idle.perform(req);
  ASSERT_FALSE(idled);
  EXPECT_NE(idled.error().find("timed out"), std::string::npos) << idled.error();
}

TEST(HttpClient, ARefusedConnectionIsAPlainErrorNamingOnlyTheOrigin) {
  // The inner block destroys the server as soon as its port is read, which leaves a port number
  // with nothing listening on it.
  int port;
  { LoopbackServer gone([](const ServerRequest&) { return std::string(); }); port = gone.port(); }
  HttpClient client(loopback(), {});
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/path?token=secret";
  auto res = client.perform(req);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("could not reach http://127.0.0.1:" + std::to_string(port)), std::string::npos) << res.error();
  // The query string can carry credentials, so it must not reach the error text.
  EXPECT_EQ(res.error().find("secret"), std::string::npos);
}

// ---- the plugin's four steps ----

class HttpPluginTest : public ::testing::Test {
 protected:
  HttpPluginTest() {
    // Only the numeric address is allowed here, which lets a localhost URL serve as the refused
    // case below.
    for (const char* p : {"http://127.0.0.1:*/*"}) host.mutable_permissions().http.allow(*shell::UrlPattern::parse(p));
    EXPECT_TRUE(plugin->setup(host));
  }
  // Declared before the plugin, so it is destroyed after it: the plugin never outlives the host it
  // was set up with.
  testing_support::FakeHost host;
  std::unique_ptr<shell::Plugin> plugin = shell::plugins::http();

  // The request's description travels as percent-encoded JSON in the x-fetch header, which leaves
  // the message body free for raw bytes. A successful answer is the id that the later steps pass
  // as "rid".
  testing_support::AnswerRecorder::Answer fetch(const Json& meta, Bytes body = {}, const std::string& window = "main") {
    return host.call(*plugin, "fetch", std::move(body), window, {{"x-fetch", testing_support::percent_encoded(meta.dump())}});
  }
};

TEST_F(HttpPluginTest, FetchSendAndReadTheBodyAsRawBytes) {
  LoopbackServer server([](const ServerRequest& r) {
    return LoopbackServer::answer(201, r.body + "!", "Content-Type: application/octet-stream\r\n");
  });
  // The bytes include 0, which would end a C string, and 255, which is never valid in UTF-8, so
  // treating the body as text anywhere on the way would show.
  auto rid = fetch({{"url", server.url("/up")}, {"method", "POST"}, {"headers", Json::array({Json::array({"x-a", "1"})})}}, Bytes{0, 1, 2, 255});
  ASSERT_TRUE(rid.ok) << rid.json();
  // This refusal must also leave the request intact, because the owning window sends the same id
  // next.
  EXPECT_FALSE(host.call(*plugin, "fetch_send", Json{{"rid", rid.json()}}, "floater").ok) << "another window's request";
  auto head = host.call(*plugin, "fetch_send", Json{{"rid", rid.json()}});
  ASSERT_TRUE(head.ok) << head.json();
  EXPECT_EQ(head.json()["status"], 201);
  EXPECT_EQ(head.json()["url"], server.url("/up"));
  auto body = host.call(*plugin, "fetch_read_body", Json{{"rid", rid.json()}});
  ASSERT_TRUE(body.ok);
  // The server adds "!", so five bytes come back for four sent, which proves that the body made
  // the round trip. std::get throws if the answer holds JSON instead of bytes.
  EXPECT_EQ(std::get<Bytes>(body.body), (Bytes{0, 1, 2, 255, '!'}));
  EXPECT_EQ(server.requests().at(0).headers.at("x-a"), "1");
  EXPECT_EQ(host.app().core().resources.size(), 0u) << "a read answer is forgotten";
}

TEST_F(HttpPluginTest, RefusedUrlsNeverBecomeRequestsAndCancelEndsAHungOne) {
  LoopbackServer hung([](const ServerRequest&) { return std::string(); });
  auto refused = fetch({{"url", "http://localhost:" + std::to_string(hung.port()) + "/"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(hung.connections(), 0);

  auto rid = fetch({{"url", hung.url("/wait")}});
  ASSERT_TRUE(rid.ok);
  // The send goes straight to the plugin with its own recorder, because host.call returns a
  // finished answer and this one stays open until the cancel below.
  auto rec = std::make_shared<testing_support::AnswerRecorder>();
  shell::Invoke send;
  send.command = "plugin:http|fetch_send";
  send.window = "main";
  send.body = Json{{"rid", rid.json()}};
  send.responder = shell::Responder(rec, send.command);
  ASSERT_TRUE(plugin->handle("fetch_send", send, host));
  // Waits up to 100 * 20 ms, or two seconds, for the server to see the request, so that the cancel
  // meets one in flight and not one still starting.
  for (int i = 0; i < 100 && hung.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(host.call(*plugin, "fetch_cancel", Json{{"rid", rid.json()}}).ok);
  auto answer = rec->wait(std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  // A cancelled send still has to be answered, with an error, or the caller would wait forever.
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->json().get<std::string>().find("cancelled"), std::string::npos) << answer->json();
}

}  // namespace
