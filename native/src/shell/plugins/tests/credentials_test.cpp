// The session-token entry against a real keyring: each scenario runs this binary again inside a
// private D-Bus session (the keyring library keeps one bus per process), once with an unlocked
// gnome-keyring and once on a bus where no Secret Service can start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "test_support/plugin_host.h"
#include "shell/plugins/plugins.h"
#include "test_support/ci.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;

constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.eyJpc0FkbWluIjp0cnVlfQ.c2lnbmF0dXJl";

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool tree_mentions(const fs::path& root, const std::string& needle) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (e.is_regular_file(ec) && testing_support::read_text(e.path()).find(needle) != std::string::npos) return true;
  }
  return false;
}

// ---- inside the private session ----

int fail(const std::string& why) {
  std::printf("FAIL %s\n", why.c_str());
  return 1;
}

int probe(const std::string& scenario) {
  testing_support::FakeHost host;
  auto plugin = shell::plugins::credentials();
  if (!plugin->setup(host)) return fail("setup");
  if (scenario == "keyring") {
    if (!host.call(*plugin, "get").json().is_null()) return fail("an entry before any was stored");
    auto set = host.call(*plugin, "set", Json{{"value", kToken}}, "floater");
    if (!set.ok) return fail("set: " + set.json().dump());
    auto got = host.call(*plugin, "get");
    if (!got.ok || got.json() != kToken) return fail("get after set: " + got.json().dump());
    const std::string seen = run("secret-tool lookup service com.example.plugin-test account session-token");
    if (seen != kToken) return fail("secret-tool sees \"" + seen + "\"");
    auto replaced = host.call(*plugin, "set", Json{{"value", "second"}});
    if (!replaced.ok || host.call(*plugin, "get").json() != "second") return fail("the entry is not replaced");
    auto del = host.call(*plugin, "delete", Json::object(), "main");
    if (!del.ok || del.json() != true) return fail("delete: " + del.json().dump());
    if (!host.call(*plugin, "get").json().is_null()) return fail("an entry after delete");
    if (!run("secret-tool lookup service com.example.plugin-test account session-token").empty()) {
      return fail("secret-tool still sees the entry");
    }
    if (host.call(*plugin, "set", Json{{"value", ""}}).ok) return fail("an empty token was stored");
  } else {
    auto got = host.call(*plugin, "get");
    auto set = host.call(*plugin, "set", Json{{"value", kToken}});
    for (const auto* a : {&got, &set}) {
      if (a->ok) return fail("a call succeeded without a keyring");
      const std::string text = a->json().get<std::string>();
      if (text.find("the system keyring (Secret Service) is not available") == std::string::npos) return fail("text: " + text);
      if (text.find(kToken) != std::string::npos) return fail("the token is in the error text");
    }
  }
  std::printf("OK\n");
  return 0;
}

// ---- the test driver ----

class Credentials : public ::testing::Test {
 protected:
  testing_support::TempHome home;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string env() const {
    const std::string runtime = (home.root() / "run").string();
    fs::create_directories(runtime);
    return "HOME=" + home.home().string() + " XDG_RUNTIME_DIR=" + runtime + " XDG_DATA_HOME=" +
           (home.home() / ".local/share").string() + " ";
  }
};

TEST_F(Credentials, RoundTripThroughAnUnlockedKeyringAndSecretToolSeesTheEntry) {
  if (run("for t in gnome-keyring-daemon dbus-run-session secret-tool; do command -v $t; done | wc -l") != "3\n") {
    VEV_SKIP_UNLESS_CI("gnome-keyring, dbus or secret-tool is not installed");
  }
  const std::string out = run("env " + env() + "dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock "
                              "--components=secrets --replace >/dev/null 2>&1; exec \"" + self +
                              "\" --credentials-probe keyring' 2>&1");
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
}

TEST_F(Credentials, WithoutASecretServiceEveryCallRejectsReadablyAndNoFileHoldsTheToken) {
  const fs::path conf = home.root() / "bus.conf";
  testing_support::write_text(conf, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  const std::string on_bus = run("env " + env() + "dbus-run-session --config-file=" + conf.string() + " -- \"" + self +
                                 "\" --credentials-probe missing 2>&1");
  EXPECT_NE(on_bus.find("OK"), std::string::npos) << on_bus;
  const std::string no_bus = run("env " + env() + "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.root() / "none").string() +
                                 " \"" + self + "\" --credentials-probe missing 2>&1");
  EXPECT_NE(no_bus.find("OK"), std::string::npos) << no_bus;
  EXPECT_FALSE(tree_mentions(home.root(), kToken)) << "the token was written to a file";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--credentials-probe") == 0) return probe(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
