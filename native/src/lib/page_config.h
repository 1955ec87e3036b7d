// Settings the page reads at start: the product server's addresses. Build settings, each
// overridable by an environment variable so tests and development runs can point the app at a
// local stand-in.
#pragma once

#include <string>

#include "shell/invoke.h"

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
