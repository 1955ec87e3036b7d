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

std::optional<std::string> wrong_type(const Invoke& call, std::initializer_list<ArgRule> rules) {
  const Json* j = call.json();
  if (j && !j->is_object() && !j->is_null()) return call.arg_error("arguments", "expected an object");
  for (const auto& rule : rules) {
    const Json* v = option(call, rule.name);
    if (!v) continue;
    bool fits = false;
    const char* expected = "";
    switch (rule.type) {
      case ArgType::string: fits = v->is_string(); expected = "expected a string"; break;
      case ArgType::boolean: fits = v->is_boolean(); expected = "expected true or false"; break;
      case ArgType::integer: fits = v->is_number_integer(); expected = "expected a whole number"; break;
      case ArgType::number: fits = v->is_number(); expected = "expected a number"; break;
      case ArgType::array: fits = v->is_array(); expected = "expected a list"; break;
      case ArgType::object: fits = v->is_object(); expected = "expected an object"; break;
    }
    if (!fits) return call.arg_error(rule.name, expected);
  }
  return std::nullopt;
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
