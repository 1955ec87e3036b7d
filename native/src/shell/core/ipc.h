// The page-to-native call transport, without GTK: how a call is addressed and who may make it.
// The page POSTs to app://localhost/__ipc/<percent-encoded command> with a JSON body
// ("Content-Type: application/json") or raw bytes (any other type) plus its own headers. The
// answer carries "X-Ipc-Result: ok" or "error" and a JSON or raw-byte body.
//
// Large raw bodies skip the request loader, which carries them in small pieces: from
// kCallHandOverFrom bytes on, the page keeps a request body under a number it sends in
// "X-Ipc-Body-Hand-Over" (the body itself is empty) and the page helper writes it into a memory
// file the host passes it; the page names in "X-Ipc-Answer-Hand-Over" a number under which the
// helper may hand it a raw answer that large, read from a socket the host writes it into, and the
// answer then carries "X-Ipc-Handed-Over: 1" and no body. When the helper cannot take the body,
// the answer is "X-Ipc-Result: resend" and the page sends the body in the call instead; when it
// cannot take an answer, the answer carries the bytes as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/invoke.h"

namespace shell {

inline constexpr std::string_view kIpcPrefix = "/__ipc/";
inline constexpr std::size_t kCallHandOverFrom = 1024 * 1024;
inline constexpr char kBodyHandOverHeader[] = "X-Ipc-Body-Hand-Over";
inline constexpr char kAnswerHandOverHeader[] = "X-Ipc-Answer-Hand-Over";
inline constexpr char kHandedOverHeader[] = "X-Ipc-Handed-Over";

// A hand-over number from the page: decimal digits, above 0, within what the page's numbers hold
// exactly (2^53). Nothing otherwise.
std::optional<std::uint64_t> hand_over_number(std::string_view text);

// Removes the transport's own headers (those above) from a call's headers, so a command sees the
// headers its caller set, whichever way the body came.
void drop_transport_headers(Headers& headers);

// The command a request path names, or nothing when the path is not an IPC path.
std::optional<std::string> ipc_command_from_path(std::string_view path);

// The origin part of a URL ("http://127.0.0.1:8080"), for logs: the path and query, which may
// carry a token, are left out. "an unreadable address" when it is not a URL.
std::string url_origin(std::string_view url);

// Only our own web views, showing a page of the app origin, may call anything, and only by a
// POST from that origin. The engine sends no Origin header on a same-origin request, so an absent
// Origin is accepted, but a present one (every cross-origin request carries it, "null" for a
// sandboxed frame) must be the app's; a Referer, when sent, must be a page of the app.
bool trusted_ipc_caller(bool our_view, std::string_view view_uri, const char* origin, const char* referer,
                        std::string_view method);

// Reads a request body: JSON when the content type says so, raw bytes otherwise.
Expected<Payload> ipc_body(const char* content_type, Bytes raw);

// Native-to-page messages are delivered as elements of one array per flush, evaluated in the
// page as window.__SHELL_RX__([...]). These build the elements.
std::string encode_channel_message(std::uint64_t id, const ChannelMessage& message);
std::string encode_event(const std::string& event, const Json& payload, const std::string& source);

// The script injected at document start into each of our pages.
std::string bootstrap_script(std::string_view label, const Json& page_config);

}  // namespace shell
