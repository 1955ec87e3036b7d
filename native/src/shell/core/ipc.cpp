/*
 * Translates between web requests and native values: paths and bodies become command names and
 * payloads, and outgoing messages become JavaScript text. Unreadable input comes back as an empty
 * optional or an Error, not as an exception. Outgoing elements share one shape, a tag, a number
 * and a body, so one receiver in the page can tell them apart; bootstrap_script installs the first
 * such receiver, which only queues.
 */
#include "shell/core/ipc.h"

#include <glib.h>

#include "shell/core/config.h"
#include "shell/core/text.h"

namespace shell {

std::optional<std::string> ipc_command_from_path(std::string_view path) {
  if (!starts_with(path, kIpcPrefix)) return std::nullopt;
  std::string encoded(path.substr(kIpcPrefix.size()));
  if (encoded.empty()) return std::nullopt;
  // Decoding happens once, after the prefix is cut: "/__ipc/a%7Cb" gives "a|b".
  char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (!decoded) return std::nullopt;  // a malformed escape
  std::string out(decoded);
  g_free(decoded);
  return out;
}

std::string url_origin(std::string_view url) {
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "an unreadable address";
  std::string out = std::string(g_uri_get_scheme(uri)) + ":";
  if (const char* host = g_uri_get_host(uri)) {
    out += "//" + std::string(host);
    // GUri reports a missing port as -1, so none is written then.
    if (g_uri_get_port(uri) > 0) out += ":" + std::to_string(g_uri_get_port(uri));
  }
  g_uri_unref(uri);
  return out;
}

bool trusted_ipc_caller(bool our_view, std::string_view view_uri, const char* origin, const char* referer,
                        std::string_view method) {
  if (!our_view || method != "POST") return false;
  // The added slash ends the match at the origin's boundary; a longer host that begins with the
  // same text does not match.
  const std::string page_prefix = std::string(kAppOrigin) + "/";
  if (!starts_with(view_uri, page_prefix)) return false;
  if (origin && std::string_view(origin) != kAppOrigin) return false;
  if (referer && !starts_with(referer, page_prefix)) return false;
  return true;
}

std::optional<std::uint64_t> hand_over_number(std::string_view text) {
  // Sixteen digits are enough for 2^53 (9007199254740992) and keep n below 10^16, so the 64-bit
  // sum cannot overflow.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0 || n > (std::uint64_t{1} << 53)) return std::nullopt;
  return n;
}

void drop_transport_headers(Headers& headers) {
  std::erase_if(headers, [](const auto& h) {
    return iequals(h.first, kBodyHandOverHeader) || iequals(h.first, kAnswerHandOverHeader);
  });
}

Expected<Payload> ipc_body(const char* content_type, Bytes raw) {
  const std::string_view type = content_type ? content_type : "";
  if (!starts_with(type, "application/json")) return Payload(std::move(raw));
  // An empty JSON body counts as {}, so Invoke::arg reports the missing key rather than a body
  // that is no object.
  if (raw.empty()) return Payload(Json::object());
  try {
    return Payload(Json::parse(raw.begin(), raw.end()));
  } catch (const Json::exception& e) {
    return Error{std::string("the call's JSON body cannot be read: ") + e.what()};
  }
}

namespace {
std::string json_text(const Json& value) {
  // Invalid UTF-8 in a payload is replaced rather than failing the delivery.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

std::string encode_channel_message(std::uint64_t id, const ChannelMessage& message) {
  if (const auto* bytes = std::get_if<Bytes>(&message)) {
    // Base64 needs no JSON escaping, so it goes between the quotes as is: bytes 1, 2, 3 on channel
    // 7 give ["b",7,"AQID"].
    gchar* b64 = g_base64_encode(bytes->data(), bytes->size());
    std::string out = "[\"b\"," + std::to_string(id) + ",\"" + b64 + "\"]";
    g_free(b64);
    return out;
  }
  return "[\"j\"," + std::to_string(id) + "," + json_text(std::get<Json>(message)) + "]";
}

std::string encode_event(const std::string& event, const Json& payload, const std::string& source) {
  Json e = {{"event", event}, {"payload", payload}, {"source", source}};
  // The 0 fills the number's place, as an event belongs to no channel.
  return "[\"e\",0," + json_text(e) + "]";
}

// The two defined properties are read-only by default, while __SHELL_RX__ is a plain assignment
// that a later script can replace.
std::string bootstrap_script(std::string_view label, const Json& page_config) {
  Json meta = {{"label", label}, {"config", page_config}, {"handOverFrom", kCallHandOverFrom}};
  // Messages that arrive before the page's shell module has loaded wait in a queue it drains.
  return "(function(){\n"
         "  var meta = " + json_text(meta) + ";\n"
         "  Object.defineProperty(window, '__SHELL_META__', {value: Object.freeze(meta)});\n"
         "  var pending = [];\n"
         "  Object.defineProperty(window, '__SHELL_PENDING__', {value: pending});\n"
         "  window.__SHELL_RX__ = function(batch){ pending.push(batch); };\n"
         "})();\n";
}

}  // namespace shell
