// Settings the page reads at start: the product server's addresses and its support address.
// Build settings; the server addresses are each overridable by an environment variable so tests
// and development runs can point the app at a local stand-in.
#pragma once

#include <string>

#include "shell/core/invoke.h"

// Built-in values where the build names none (development defaults).
#ifndef VEV_API_BASE_URL
#define VEV_API_BASE_URL "https://quorbel.lomarte.example/api"
#endif
#ifndef VEV_WEB_BASE_URL
#define VEV_WEB_BASE_URL "https://quorbel.lomarte.example"
#endif
#ifndef VEV_STREAMING_URL
#define VEV_STREAMING_URL "wss://api.deepgram.com/v1/listen"
#endif
#ifndef VEV_CONTACT_EMAIL
#define VEV_CONTACT_EMAIL "support@quorbel.lomarte.example"
#endif

namespace app {

shell::Json page_config();

// Whether an address from the environment may replace a built-in one. Development and test builds
// take any. A release build takes only `secure_scheme` (https, or wss for the streaming socket) to
// a host that is not this machine: the session token never travels in plain text and never
// reaches a local server.
bool environment_address_allowed(const std::string& url, const std::string& secure_scheme, bool dev_or_test);

// The Content-Security-Policy of every page: scripts and styles only from the app's own files,
// connections only to the app, the API server and the streaming service (origins from
// `config`, as page_config() gives it), pictures and media also from any https server (and the
// loopback stand-ins in development and test builds), fonts only from the app, no plugins, frames,
// base changes or form submissions, and nothing else of any kind.
std::string content_security_policy(const shell::Json& config);

}  // namespace app
