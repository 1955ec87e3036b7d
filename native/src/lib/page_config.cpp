#include "lib/page_config.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace app {
namespace {

// Whether `host`, as a URL gives it, names this machine: "localhost" or a name under it, or a
// loopback or unspecified address in any form the resolver accepts ("127.1", "0x7f000001",
// "::ffff:127.0.0.1").
bool names_this_machine(const char* given) {
  gchar* lower = g_ascii_strdown(given, -1);
  std::string host = lower;
  g_free(lower);
  if (host.ends_with('.')) host.pop_back();
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (::inet_aton(host.c_str(), &v4) != 0) {
    const std::uint32_t a = ntohl(v4.s_addr);
    return (a >> 24) == 127 || a == 0;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    const auto* b = v6.s6_addr;
    return IN6_IS_ADDR_V4MAPPED(&v6) && (b[12] == 127 || (b[12] | b[13] | b[14] | b[15]) == 0);
  }
  return false;
}

#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
constexpr bool kDevOrTest = true;
#else
constexpr bool kDevOrTest = false;
#endif

// A built-in address, or the one `env` gives where this build may use it (said on standard
// error when it may not).
std::string address(const char* env, const char* built_in, const std::string& secure_scheme) {
  const char* v = std::getenv(env);
  if (!v || !*v) return built_in;
  if (!environment_address_allowed(v, secure_scheme, kDevOrTest)) {
    std::fprintf(stderr, "[config] %s is ignored: a release build takes only %s addresses of other machines\n", env,
                 secure_scheme.c_str());
    return built_in;
  }
  return v;
}

}  // namespace

bool environment_address_allowed(const std::string& url, const std::string& secure_scheme, bool dev_or_test) {
  if (dev_or_test) return true;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  // GUri gives the scheme in lower case, and an IPv6 host without its brackets.
  const bool allowed = g_uri_get_scheme(uri) == secure_scheme && host && *host && !names_this_machine(host);
  g_uri_unref(uri);
  return allowed;
}

shell::Json page_config() {
  shell::Json c = shell::Json::object();
  c["apiBaseUrl"] = address("VEVURIVIRU_API_BASE_URL", VEV_API_BASE_URL, "https");
  c["webBaseUrl"] = address("VEVURIVIRU_WEB_BASE_URL", VEV_WEB_BASE_URL, "https");
  c["streamingUrl"] = address("VEVURIVIRU_STREAMING_URL", VEV_STREAMING_URL, "wss");
  c["contactEmail"] = VEV_CONTACT_EMAIL;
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
  // Whatever kind of load is not named here is refused ("default-src"), and no form is sent anywhere.
  return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; connect-src " + connect +
         "; img-src 'self' data: blob: https:" + loopback + "; media-src 'self' blob: https:" + loopback +
         "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace app
