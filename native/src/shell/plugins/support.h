// Small helpers the plugins share: reading arguments, and running blocking work off the GTK
// thread with its result as the call's answer.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/app.h"
#include "shell/core/invoke.h"
#include "shell/core/runtime.h"

namespace shell::plugins {

// What blocking work answers: JSON, raw bytes, or an error text.
using Answer = Expected<Payload>;

// Runs `work` on the blocking pool and answers the call with its result. A failure of the pool
// itself (the work threw) rejects with the run time's text.
void answer_from_blocking(const AppHandle& app, Responder responder, std::function<Answer()> work);

Expected<std::string> string_arg(const Invoke& call, std::string_view name);
Expected<std::uint32_t> rid_arg(const Invoke& call, std::string_view name = "rid");
// A member of the "options" object, or of the arguments themselves; nullptr when absent.
const Json* option(const Invoke& call, std::string_view name);
bool bool_option(const Invoke& call, std::string_view name, bool fallback);

// The JSON types an argument may be checked for.
enum class ArgType { string, boolean, integer, number, array, object };
struct ArgRule {
  std::string_view name;
  ArgType type;
};
// The shell's argument-error text for the first argument (or member of "options") that is
// present, not null, and of another type than its rule says; nothing when all fit. Optional
// arguments are checked with this where they are read leniently.
std::optional<std::string> wrong_type(const Invoke& call, std::initializer_list<ArgRule> rules);

// A request header the page percent-encoded (so that any text, not only ASCII, can travel in
// it). Nothing when the header is absent; an error when it is not valid encoded UTF-8.
Expected<std::optional<std::string>> encoded_header(const Invoke& call, std::string_view name);

}  // namespace shell::plugins
