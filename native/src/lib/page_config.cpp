#include "lib/page_config.h"

#include <cstdlib>
#include <string>

#ifndef VEV_API_BASE_URL
#define VEV_API_BASE_URL "https://quorbel.lomarte.example/api"
#endif
#ifndef VEV_WEB_BASE_URL
#define VEV_WEB_BASE_URL "https://quorbel.lomarte.example"
#endif
#ifndef VEV_STREAMING_URL
#define VEV_STREAMING_URL "wss://api.deepgram.com/v1/listen"
#endif

namespace app {
namespace {

std::string setting(const char* env, const char* built_in) {
  const char* v = std::getenv(env);
  return (v && *v) ? std::string(v) : std::string(built_in);
}

}  // namespace

shell::Json page_config() {
  shell::Json c = shell::Json::object();
  c["apiBaseUrl"] = setting("VEVURIVIRU_API_BASE_URL", VEV_API_BASE_URL);
  c["webBaseUrl"] = setting("VEVURIVIRU_WEB_BASE_URL", VEV_WEB_BASE_URL);
  c["streamingUrl"] = setting("VEVURIVIRU_STREAMING_URL", VEV_STREAMING_URL);
#ifdef VEV_DEV_BUILD
  c["devBuild"] = true;
#else
  c["devBuild"] = false;
#endif
#ifdef VEV_TEST_HOOKS
  c["testHooks"] = true;
#else
  c["testHooks"] = false;
#endif
  return c;
}

}  // namespace app
