// Large files reach a page, and leave it, through the page helper (src/page_helper), which the web engine loads
// into the page's process: the host passes the open file's descriptor in a user message and the
// helper reads it into an ArrayBuffer there (or writes the page's bytes into it). This skips the request loader, which carries answer
// and request bodies in small pieces and costs far more than the read or write itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/core/plugin.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// Where the page helper lives: "web-extensions" beside the executable.
std::filesystem::path page_helper_dir();

// Tells the engine to load the page helper into every page's process.
void load_page_helper(WebKitWebContext* context);

// Sends `fd` (taken) to the helper in `view`'s page. `done` gets an empty text once the helper
// did its part, else the reason. Main thread.
void hand_file_to_view(WebKitWebView* view, FileDirection direction, int fd, std::uint64_t id,
                       std::function<void(std::string)> done);

// Like hand_file_to_view to_page, for a stream (a socket the host writes into meanwhile): the
// helper reads exactly `size` bytes from `fd` (taken) and hands nothing over if fewer come.
void hand_stream_to_view(WebKitWebView* view, int fd, std::uint64_t id, std::uint64_t size,
                         std::function<void(std::string)> done);

}  // namespace shell
