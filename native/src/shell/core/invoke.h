// One call from the page: its command name, the window it came from (known natively, never
// taken from the page), its body (a JSON value or raw bytes), its headers, and the responder
// that answers it exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/types.h"
#include "shell/core/result.h"

namespace shell {

using base::Bytes;
using base::Headers;
using base::Json;

// A call's body or a message's payload: JSON, or raw bytes that travel without re-encoding.
using Payload = std::variant<Json, Bytes>;

// Case-insensitive header lookup (HTTP header names carry no case). Returns the first match.
const std::string* find_header(const Headers& headers, std::string_view name);

// Where an answer goes. The shell's transport implements it; tests record into it.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Called exactly once per call, from any thread.
  virtual void answer(bool ok, Payload body) = 0;
};

// Answers one call exactly once. Copies share the call: the first answer wins and later ones
// are ignored. A call whose last responder goes away unanswered is rejected, so the page's
// promise never hangs.
class Responder {
 public:
  Responder() = default;
  Responder(std::shared_ptr<ResponseSink> sink, std::string command);

  void resolve(Json value) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(Json value) const;
  void reject(const std::string& text) const { reject(Json(text)); }
  void reject(const char* text) const { reject(Json(text)); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A message on a channel: JSON or raw bytes.
using ChannelMessage = Payload;

// Delivers channel messages to one page. A delivery fails (returns false) once that page is
// gone or was reloaded, so the sender knows to stop.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual bool deliver(std::uint64_t id, ChannelMessage message) = 0;
};

// A channel to the page, made by the page and passed as a command argument. Messages arrive in
// the order sent. Safe to use from any thread.
class Channel {
 public:
  Channel() = default;
  Channel(std::shared_ptr<ChannelSink> sink, std::uint64_t id) : sink_(std::move(sink)), id_(id) {}

  // For tests: a channel whose deliveries go to a function.
  static Channel to_function(std::function<bool(ChannelMessage)> fn, std::uint64_t id = 1);

  bool send(std::span<const std::uint8_t> bytes) const;
  bool send(const Json& value) const;
  std::uint64_t id() const { return id_; }
  bool valid() const { return sink_ != nullptr; }

 private:
  std::shared_ptr<ChannelSink> sink_;
  std::uint64_t id_ = 0;
};

// Makes channels that deliver to the page the call came from.
class ChannelFactory {
 public:
  virtual ~ChannelFactory() = default;
  virtual Channel channel(std::uint64_t id) = 0;
};

class AppHandle;

struct Invoke {
  std::string command;
  std::string window;  // label of the calling window, from the web view the request came through
  Payload body;
  Headers headers;
  Responder responder;
  std::shared_ptr<ChannelFactory> channels;
  // Whether the page that made the call is still the one its window shows (false once it was
  // reloaded or left); empty where there is no page to lose. Main thread.
  std::function<bool()> current;

  bool page_gone() const { return current && !current(); }
  const Json* json() const { return std::get_if<Json>(&body); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&body); }

  // A named argument of a JSON-object body. Fails with the shell's argument-error text.
  Expected<Json> arg(std::string_view name) const;
  // A channel argument: the page passes {"__channel__": id}.
  Expected<Channel> channel_arg(std::string_view name) const;
  // The shell's argument-error text for this command.
  std::string arg_error(std::string_view name, std::string_view why) const;
};

}  // namespace shell
