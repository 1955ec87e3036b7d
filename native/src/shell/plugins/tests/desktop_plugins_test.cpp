// The desktop plugins that talk to other programs, without a display: the updater against a
// loopback update server with keys and signatures made by the minisign tool, and notifications
// against a fake notification daemon on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/plugins/desktop.h"
#include "test_support/ci.h"
#include "test_support/loopback_server.h"
#include "test_support/plugin_host.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::AnswerRecorder;
using testing_support::FakeHost;
using testing_support::LoopbackServer;
using testing_support::ServerRequest;

// Calls `cmd` and runs the main loop (where the network and the bus answer) until it answers.
AnswerRecorder::Answer call_pumping(FakeHost& host, shell::Plugin& plugin, const std::string& cmd, Json args = Json::object(),
                                    std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto rec = testing_support::send([&](shell::Invoke& inv) { return plugin.handle(cmd, inv, host); },
                                   {"plugin:" + std::string(plugin.name()) + "|" + cmd, std::move(args)});
  if (!rec) return {false, Json("unhandled")};
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!rec->peek() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  auto a = rec->peek();
  return a ? *a : AnswerRecorder::Answer{false, Json("no answer in time")};
}

bool contains(const AnswerRecorder::Answer& a, const std::string& text) {
  return a.json().is_string() && a.json().get<std::string>().find(text) != std::string::npos;
}

// ---- updater ----

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) VEV_SKIP_UNLESS_CI("minisign is not installed");
    std::ofstream(dir_.path() / "update.tar.gz", std::ios::binary) << std::string(1000, 'u');
    run("minisign -G -W -p " + q("k.pub") + " -s " + q("k.sec") + " >/dev/null");
    host_.mutable_config().updater.pubkey = testing_support::read_text(dir_.path() / "k.pub");
    host_.mutable_config().updater.endpoints = {server_.url("/updates/{{target}}/{{arch}}/{{current_version}}")};
  }
  std::string q(const std::string& name) { return "'" + (dir_.path() / name).string() + "'"; }
  void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
  // A signature of the update whose trusted comment is `comment`.
  std::string signature(const std::string& comment) {
    run("minisign -S -s " + q("k.sec") + " -m " + q("update.tar.gz") + " -x " + q("u.minisig") + " -t '" + comment + "' >/dev/null");
    return testing_support::read_text(dir_.path() / "u.minisig");
  }
  AnswerRecorder::Answer check(const std::string& version, const std::string& url, const std::string& sig) {
    manifest_ = Json{{"version", version}, {"url", url}, {"signature", sig}}.dump();
    auto plugin = shell::plugins::updater();
    return call_pumping(host_, *plugin, "check");
  }

  testing_support::TempDir dir_{"vev-updater"};
  FakeHost host_;
  std::string manifest_;
  LoopbackServer server_{[this](const ServerRequest&) { return LoopbackServer::answer(200, manifest_); }};
};

TEST_F(Updater, OffersOnlyAnHttpsDownloadWhoseSignedCommentNamesTheVersion) {
  const std::string sig = signature("VevurIviru 1.0.3");
  auto ok = check("1.0.3", "https://updates.example.com/u.tar.gz", sig);
  ASSERT_TRUE(ok.ok) << ok.json();
  EXPECT_EQ(ok.json()["version"], "1.0.3");

  struct Case {
    const char* version;
    std::string url;
    std::string sig;
    bool loopback_allowed;
    const char* refusal;  // null: offered
  } cases[] = {
      {"1.0.3", "http://updates.example.com/u.tar.gz", sig, true, "must use https"},
      {"1.0.3", "ftp://updates.example.com/u.tar.gz", sig, true, "must use https"},
      {"1.0.3", server_.url("/u.tar.gz"), sig, false, "must use https"},
      {"1.0.3", server_.url("/u.tar.gz"), sig, true, nullptr},
      // An older version's validly signed download offered as newer.
      {"1.0.30", "https://updates.example.com/u.tar.gz", sig, false, "not for version 1.0.30"},
      {"1.0.4", "https://updates.example.com/u.tar.gz", sig, false, "not for version 1.0.4"},
  };
  for (const auto& c : cases) {
    host_.mutable_config().updater.allow_loopback_http = c.loopback_allowed;
    auto a = check(c.version, c.url, c.sig);
    if (!c.refusal) {
      EXPECT_TRUE(a.ok) << c.url << ": " << a.json();
    } else {
      EXPECT_FALSE(a.ok) << c.url;
      EXPECT_TRUE(contains(a, c.refusal)) << c.url << ": " << a.json();
    }
  }

  // The comment edited to name the offered version no longer matches its signature.
  std::string forged = signature("VevurIviru 1.0.2");
  forged.replace(forged.find("1.0.2"), 5, "1.0.3");
  auto a = check("1.0.3", "https://updates.example.com/u.tar.gz", forged);
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(contains(a, "trusted comment's signature does not match")) << a.json();
}

// A server that sends an endless answer: the check stops reading after 1 MiB and refuses it.
TEST_F(Updater, AManifestLargerThanOneMebibyteIsRefusedWithoutReadingItAll) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  constexpr std::size_t kLimit = std::size_t{256} << 20;  // ends the test should the client read on
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> done{false};
  std::atomic<int> conn{-1};
  std::thread server([&] {
    const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    conn = c;
    char buf[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"notes\":\"";
    (void)::send(c, start.data(), start.size(), MSG_NOSIGNAL);
    const std::string chunk(64 * 1024, 'x');
    while (sent < kLimit) {
      const ssize_t n = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(c);
    done = true;
  });
  host_.mutable_config().updater.endpoints = {"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/updates"};
  {
    auto plugin = shell::plugins::updater();
    auto a = call_pumping(host_, *plugin, "check");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(contains(a, "the answer is too large")) << a.json();
  }
  // The connection is dropped unread (its closing runs on the main loop).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(done.load()) << "the connection is still open after " << sent.load() << " bytes";
  if (!done) shutdown(conn, SHUT_RDWR);
  server.join();
  close(fd);
  // What the kernel's socket buffers took on top of the 1 MiB read, far below the whole.
  EXPECT_LT(sent.load(), std::size_t{32} << 20);
}

// ---- notifications ----

// A notification daemon on a private session bus that says whether it reads markup and keeps
// the bodies it is sent.
class NotificationDaemon {
 public:
  explicit NotificationDaemon(GDBusConnection* bus) : bus_(bus) {
    static const char* xml = R"(<node><interface name="org.freedesktop.Notifications">
      <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method></interface></node>)";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{&NotificationDaemon::on_call, nullptr, nullptr, {}};
    reg_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                             nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          [](GDBusConnection*, const gchar*, gpointer self) {
                                            static_cast<NotificationDaemon*>(self)->owned_ = true;
                                          },
                                          nullptr, this, nullptr);
  }
  ~NotificationDaemon() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, reg_);
  }
  bool owned_ = false;
  bool markup = false;
  std::vector<std::string> bodies;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<NotificationDaemon*>(data);
    if (std::string_view(method) == "GetCapabilities") {
      const gchar* with[] = {"body", "body-markup", nullptr};
      const gchar* without[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", self->markup ? with : without));
      return;
    }
    const gchar* body = nullptr;
    g_variant_get_child(params, 4, "&s", &body);
    self->bodies.emplace_back(body);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", static_cast<guint32>(self->bodies.size())));
  }
  GDBusConnection* bus_;
  guint reg_ = 0;
  guint owner_ = 0;
};

TEST(Notification, BodiesAreEscapedOnlyForDaemonsThatReadMarkup) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(conn);
    NotificationDaemon daemon(conn);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!daemon.owned_ && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(daemon.owned_);

    FakeHost host;
    auto plugin = shell::plugins::notification();
    const std::string body = R"(Saved <a href="https://evil.example">here</a> & <img src="x"> 'done')";
    for (bool markup : {true, false}) {
      daemon.markup = markup;
      auto a = call_pumping(host, *plugin, "notify", {{"options", {{"title", "Recording saved"}, {"body", body}}}});
      ASSERT_TRUE(a.ok) << a.json();
    }
    ASSERT_EQ(daemon.bodies.size(), 2u);
    EXPECT_EQ(daemon.bodies[0],
              "Saved &lt;a href=&quot;https://evil.example&quot;&gt;here&lt;/a&gt; &amp; &lt;img src=&quot;x&quot;&gt; &apos;done&apos;");
    EXPECT_EQ(daemon.bodies[1], body);
    g_object_unref(conn);
  }
  // Left up: the plugin keeps its bus connection for the life of the program, which taking the
  // bus down would wait for; the bus ends with this process.
  (void)bus;
}

}  // namespace
