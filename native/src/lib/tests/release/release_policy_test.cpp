// What a release build takes from the environment, checked on code built as a release build
// builds it (see this folder's CMakeLists.txt): development-only switches are ignored there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "lib/page_config.h"
#include "page_helper/memory_trace.h"

#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
#error "this program must be built without the development and test definitions"
#endif

namespace {

TEST(ReleaseBuild, ThePageHelperIgnoresTheMemoryTraceVariable) {
  setenv("VEV_MEMORY_TRACE", "/tmp/vev-memory-trace.txt", 1);
  EXPECT_EQ(page_helper::memory_trace_file(), nullptr);
  unsetenv("VEV_MEMORY_TRACE");
}

// The page sends the tunnelling header and takes test settings only when its configuration says
// it runs in a development or test build; a loopback or plain-http server address from the
// environment is ignored.
TEST(ReleaseBuild, ThePageIsToldItRunsAReleaseBuild) {
  for (const char* v : {"VEVURIVIRU_API_BASE_URL", "VEVURIVIRU_WEB_BASE_URL", "VEVURIVIRU_STREAMING_URL"}) unsetenv(v);
  const shell::Json built_in = app::page_config();
  setenv("VEVURIVIRU_API_BASE_URL", "http://127.0.0.1:8787/api", 1);
  setenv("VEVURIVIRU_STREAMING_URL", "wss://localhost:8787/v1/listen", 1);
  setenv("VEVURIVIRU_WEB_BASE_URL", "https://web.example.com", 1);
  setenv("VEVURIVIRU_TEST_SYNC_INTERVAL_MS", "500", 1);
  setenv("VEVURIVIRU_TEST_SAVE_TIMEOUT_MS", "500", 1);
  const shell::Json c = app::page_config();
  EXPECT_EQ(c["devBuild"], false);
  EXPECT_EQ(c["testHooks"], false);
  EXPECT_EQ(c["apiBaseUrl"], built_in["apiBaseUrl"]);
  EXPECT_EQ(c["streamingUrl"], built_in["streamingUrl"]);
  EXPECT_EQ(c["webBaseUrl"], "https://web.example.com");
  EXPECT_FALSE(c.contains("syncIntervalMs"));
  EXPECT_FALSE(c.contains("saveTimeoutMs"));
}

}  // namespace
