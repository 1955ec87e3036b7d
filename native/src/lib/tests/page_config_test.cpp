// What the page's settings carry, and which server addresses from the environment they take, per
// build variant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib/page_config.h"
#include "page_helper/memory_trace.h"

namespace {

using app::environment_address_allowed;

// Each row gives an address, the scheme its setting requires and the verdict. The scheme must be
// the one asked for, so an https address is refused where wss is required. Loopback is refused in
// its other spellings too: 127.1, 0x7f000001 and 2130706433 all denote 127.0.0.1. A name that only
// begins with "localhost." is an ordinary host and passes.
TEST(EnvironmentAddresses, AReleaseBuildTakesOnlyTheSecureSchemeToAnotherMachine) {
  struct Case {
    const char* url;
    const char* scheme;
    bool allowed;
  } cases[] = {
      {"https://api.example.com/api", "https", true},
      {"HTTPS://API.example.com/api", "https", true},
      {"https://203.0.113.7:8443/api", "https", true},
      {"https://localhost.example.com/api", "https", true},
      {"wss://stt.example.com/v1/listen", "wss", true},
      {"http://api.example.com/api", "https", false},
      {"ws://stt.example.com/v1/listen", "wss", false},
      {"https://stt.example.com/v1/listen", "wss", false},
      {"https://127.0.0.1:8443/api", "https", false},
      {"https://127.1/api", "https", false},
      {"https://0x7f000001/api", "https", false},
      {"https://2130706433/api", "https", false},
      {"https://0.0.0.0/api", "https", false},
      {"https://localhost:8443/api", "https", false},
      {"https://LOCALHOST./api", "https", false},
      {"https://stand-in.localhost/api", "https", false},
      {"https://[::1]:8443/api", "https", false},
      {"https://[::ffff:127.0.0.1]/api", "https", false},
      {"https://[::]/api", "https", false},
      {"wss://127.0.0.1:8787/v1/listen", "wss", false},
      {"https:///api", "https", false},
      {"not an address", "https", false},
  };
  // The last argument selects the build's rules, so the release rules can be checked in this build
  // too.
  for (const auto& c : cases) EXPECT_EQ(environment_address_allowed(c.url, c.scheme, false), c.allowed) << c.url;
}

// With the last argument true, plain http and ws to loopback pass although the required scheme is
// still https or wss.
TEST(EnvironmentAddresses, DevelopmentAndTestBuildsTakeTheLocalStandIn) {
  EXPECT_TRUE(environment_address_allowed("http://127.0.0.1:8787/api", "https", true));
  EXPECT_TRUE(environment_address_allowed("ws://127.0.0.1:8787/v1/listen", "wss", true));
}

TEST(PageConfig, CarriesEachBuildSettingWhereTheEnvironmentNamesNone) {
  struct Case {
    const char* key;
    const char* env;
    const char* built_in;
  } cases[] = {
      {"apiBaseUrl", "VEVURIVIRU_API_BASE_URL", VEV_API_BASE_URL},
      {"webBaseUrl", "VEVURIVIRU_WEB_BASE_URL", VEV_WEB_BASE_URL},
      {"streamingUrl", "VEVURIVIRU_STREAMING_URL", VEV_STREAMING_URL},
      {"contactEmail", nullptr, VEV_CONTACT_EMAIL},
  };
  // The variables must go before page_config() runs, or a value from the developer's shell would
  // replace the built-in one. The contact address has no variable, hence the null check.
  for (const auto& c : cases)
    if (c.env) ::unsetenv(c.env);
  const shell::Json config = app::page_config();
  for (const auto& c : cases) {
    // This is an ASSERT because config is const: indexing a missing key cannot create it, so the
    // test has to stop before the read below.
    ASSERT_TRUE(config.contains(c.key)) << c.key;
    EXPECT_EQ(config[c.key].get<std::string>(), c.built_in) << c.key;
  }
  // The support address is a mail address, not a web address.
  const auto contact = config["contactEmail"].get<std::string>();
  EXPECT_NE(contact.find('@'), std::string::npos);
  // A colon would betray a scheme, as in "mailto:" or "https:".
  EXPECT_EQ(contact.find(':'), std::string::npos);
}

// This build's variant: development and test builds trace memory where the variable says (the
// release variant's refusal is checked in release/).
TEST(MemoryTrace, FollowsTheVariableInDevelopmentAndTestBuilds) {
  setenv("VEV_MEMORY_TRACE", "/tmp/vev-memory-trace.txt", 1);
#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
  EXPECT_STREQ(page_helper::memory_trace_file(), "/tmp/vev-memory-trace.txt");
#else
  EXPECT_EQ(page_helper::memory_trace_file(), nullptr);
#endif
  // A variable that is set but empty counts as unset, in either kind of build.
  setenv("VEV_MEMORY_TRACE", "", 1);
  EXPECT_EQ(page_helper::memory_trace_file(), nullptr);
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // run after this one.
  unsetenv("VEV_MEMORY_TRACE");
}

}  // namespace
