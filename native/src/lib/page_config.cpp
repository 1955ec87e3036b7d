#include "lib/page_config.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <utility>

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
  // The end-to-end suite shortens the sync loop's interval and the save's network time-out.
  for (const auto& [key, env] : {std::pair{"syncIntervalMs", "VEVURIVIRU_TEST_SYNC_INTERVAL_MS"},
                                 std::pair{"saveTimeoutMs", "VEVURIVIRU_TEST_SAVE_TIMEOUT_MS"}}) {
    const char* v = std::getenv(env);
    if (v && *v) {
      char* end = nullptr;
      const long ms = std::strtol(v, &end, 10);
      if (end && *end == '\0' && ms > 0) c[key] = ms;
    }
  }
#else
  c["testHooks"] = false;
#endif
  return c;
}

namespace {

// "scheme://host[:port]" of a URL; empty when it is not one.
std::string origin_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "";
  std::string out;
  if (g_uri_get_scheme(uri) && g_uri_get_host(uri) && *g_uri_get_host(uri)) {
    out = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
    if (g_uri_get_port(uri) > 0) out += ":" + std::to_string(g_uri_get_port(uri));
  }
  g_uri_unref(uri);
  return out;
}

}  // namespace

std::string content_security_policy(const shell::Json& config) {
  std::string connect = "'self' blob:";
  for (const char* key : {"apiBaseUrl", "streamingUrl"}) {
    auto it = config.find(key);
    if (it == config.end() || !it->is_string()) continue;
    if (std::string o = origin_of(it->get<std::string>()); !o.empty()) connect += " " + o;
  }
#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
  const std::string loopback = " http://127.0.0.1:* http://localhost:*";
#else
  const std::string loopback;
#endif
  return "script-src 'self'; style-src 'self'; connect-src " + connect +
         "; img-src 'self' data: blob: https:" + loopback + "; media-src 'self' blob: https:" + loopback +
         "; object-src 'none'; frame-src 'none'; base-uri 'none'";
}

}  // namespace app
