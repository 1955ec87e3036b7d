#include "shell/plugins/support.h"

#include <glib.h>

namespace shell::plugins {
namespace {

Task blocking_task(AppHandle app, Responder responder, std::function<Answer()> work) {
  auto job = app.runtime().blocking(std::move(work));
  auto joined = co_await job;
  if (!joined) {
    responder.reject(joined.error());
    co_return;
  }
  Answer& answer = *joined;
  if (!answer) {
    responder.reject(answer.error());
  } else if (auto* bytes = std::get_if<Bytes>(&*answer)) {
    responder.resolve_bytes(std::move(*bytes));
  } else {
    responder.resolve(std::move(std::get<Json>(*answer)));
  }
}

}  // namespace

void answer_from_blocking(const AppHandle& app, Responder responder, std::function<Answer()> work) {
  app.runtime().spawn(blocking_task(app, std::move(responder), std::move(work)));
}

Expected<std::string> string_arg(const Invoke& call, std::string_view name) {
  auto v = call.arg(name);
  if (!v) return Error{v.error()};
  if (!v->is_string()) return Error{call.arg_error(name, "expected a string")};
  return v->get<std::string>();
}

Expected<std::uint32_t> rid_arg(const Invoke& call, std::string_view name) {
  auto v = call.arg(name);
  if (!v) return Error{v.error()};
  if (!v->is_number_unsigned() || v->get<std::uint64_t>() > UINT32_MAX) {
    return Error{call.arg_error(name, "expected a resource id")};
  }
  return v->get<std::uint32_t>();
}

const Json* option(const Invoke& call, std::string_view name) {
  const Json* j = call.json();
  if (!j || !j->is_object()) return nullptr;
  if (auto o = j->find("options"); o != j->end() && o->is_object()) {
    if (auto it = o->find(name); it != o->end() && !it->is_null()) return &*it;
  }
  if (auto it = j->find(name); it != j->end() && !it->is_null()) return &*it;
  return nullptr;
}

bool bool_option(const Invoke& call, std::string_view name, bool fallback) {
  const Json* v = option(call, name);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

Expected<std::optional<std::string>> encoded_header(const Invoke& call, std::string_view name) {
  const std::string* raw = find_header(call.headers, name);
  if (!raw) return std::optional<std::string>{};
  char* decoded = g_uri_unescape_string(raw->c_str(), nullptr);
  if (!decoded || !g_utf8_validate(decoded, -1, nullptr)) {
    g_free(decoded);
    return Error{"invalid header " + std::string(name) + ": not percent-encoded UTF-8"};
  }
  std::string out(decoded);
  g_free(decoded);
  return std::optional<std::string>(std::move(out));
}

}  // namespace shell::plugins
