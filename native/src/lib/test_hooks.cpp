#include "lib/test_hooks.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <mutex>
#include <optional>

namespace app {
namespace {

using shell::Invoke;
using shell::Json;

// The body's digest and length, and every request header, so the page can check that a large
// raw body arrived byte-exact with its headers.
void echo(Invoke& call) {
  const shell::Bytes empty;
  const shell::Bytes& body = call.bytes() ? *call.bytes() : empty;
  gchar* sha = g_compute_checksum_for_data(G_CHECKSUM_SHA256, body.data(), body.size());
  Json headers = Json::object();
  for (const auto& [k, v] : call.headers) headers[k] = v;
  call.responder.resolve(Json{{"sha256", sha}, {"length", body.size()}, {"headers", headers}, {"window", call.window}});
  g_free(sha);
}

// {channel, count}: sends that many messages, JSON and bytes by turns; answers how many went out.
void channel_flood(Invoke& call, shell::ShellHost& host) {
  auto ch = call.channel_arg("channel");
  auto count = call.arg("count");
  if (!ch || !count || !count->is_number_unsigned()) {
    call.responder.reject(!ch ? ch.error() : call.arg_error("count", "expected a count"));
    return;
  }
  // Sent from a worker thread, as real senders (the capture thread) do.
  host.app().runtime().post([ch = *ch, n = count->get<std::uint64_t>(), r = call.responder] {
    std::uint64_t sent = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i % 2 == 0) {
        if (!ch.send(Json{{"i", i}})) break;
      } else {
        std::uint8_t bytes[4] = {static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>((i >> 8) & 0xFF), 0xAB, 0xCD};
        if (!ch.send(std::span<const std::uint8_t>(bytes, 4))) break;
      }
      ++sent;
    }
    r.resolve(sent);
  });
}

// {channel, total, chunk}: that many bytes in chunks of that size.
void channel_bytes(Invoke& call, shell::ShellHost& host) {
  auto ch = call.channel_arg("channel");
  std::uint64_t total = (*call.json())["total"].get<std::uint64_t>();
  std::uint64_t chunk = (*call.json())["chunk"].get<std::uint64_t>();
  host.app().runtime().post([ch = *ch, total, chunk, r = call.responder] {
    shell::Bytes b(chunk, 7);
    for (std::uint64_t sent = 0; sent < total; sent += chunk) ch.send(std::span<const std::uint8_t>(b));
    r.resolve(total);
  });
}

// {total, delayMs}: an answer of that many bytes.
void bytes_answer(Invoke& call, shell::ShellHost& host) {
  const std::uint64_t total = (*call.json())["total"].get<std::uint64_t>();
  const Json delay = call.json()->value("delayMs", Json(0));
  if (!delay.is_number_unsigned() || delay.get<unsigned>() == 0) {
    call.responder.resolve_bytes(shell::Bytes(total, 7));
    return;
  }
  // {delayMs}: answered that much later from a worker, as a slow command would.
  auto later = new std::function<void()>([rt = host.app(), total, r = call.responder]() mutable {
    rt.runtime().post([total, r] { r.resolve_bytes(shell::Bytes(total, 7)); });
  });
  g_timeout_add_full(G_PRIORITY_DEFAULT, delay.get<unsigned>(),
                     [](gpointer p) -> gboolean {
                       (*static_cast<std::function<void()>*>(p))();
                       return G_SOURCE_REMOVE;
                     },
                     later, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

class TestHooks final : public shell::Plugin {
 public:
  explicit TestHooks(std::shared_ptr<shell::plugins::DialogAnswers> answers) : answers_(std::move(answers)) {}
  std::string_view name() const override { return "test"; }

  bool handle(const std::string& cmd, Invoke& call, shell::ShellHost& host) override {
    if (cmd == "granted_commands") {
      // What the calling window may call, so a suite can go through all of it.
      call.responder.resolve(host.permissions().granted(call.window));
      return true;
    }
    if (cmd == "echo") {
      echo(call);
      return true;
    }
    if (cmd == "sink") {
      // Only the body's length: the benchmark's counterpart of a loopback server that drops what it gets.
      call.responder.resolve(call.bytes() ? call.bytes()->size() : 0);
      return true;
    }
    if (cmd == "channel_flood") {
      channel_flood(call, host);
      return true;
    }
    if (cmd == "channel_bytes") {
      channel_bytes(call, host);
      return true;
    }
    if (cmd == "bytes_answer") {
      bytes_answer(call, host);
      return true;
    }
    if (cmd == "channel_keep") {
      auto ch = call.channel_arg("channel");
      if (!ch) {
        call.responder.reject(ch.error());
        return true;
      }
      std::lock_guard lock(mu_);
      kept_ = *ch;
      call.responder.resolve(nullptr);
      return true;
    }
    if (cmd == "dialog_answer") {
      // {answer}: the next dialog takes it (a path, a list of paths, null to cancel, or a
      // boolean for a message box).
      auto answer = call.arg("answer");
      if (!answer) {
        call.responder.reject(answer.error());
        return true;
      }
      answers_->push(*answer);
      call.responder.resolve(nullptr);
      return true;
    }
    if (cmd == "dialog_requests") {
      call.responder.resolve(answers_->requests());
      return true;
    }
    if (cmd == "block_page") {
      // The calling page's process stops on its main thread for good, as in the engine's deadlock:
      // answered first, then the page helper is told to wait for ever.
      call.responder.resolve(nullptr);
      host.run_on_main([&host, label = call.window] {
        if (WebKitWebView* view = host.web_view(label)) {
          webkit_web_view_send_message_to_page(view, webkit_user_message_new("vev-test-block", nullptr), nullptr, nullptr, nullptr);
        }
      });
      return true;
    }
    if (cmd == "channel_send_kept") {
      std::lock_guard lock(mu_);
      call.responder.resolve(kept_ ? kept_->send(Json("kept")) : false);
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<shell::plugins::DialogAnswers> answers_;
  std::mutex mu_;
  std::optional<shell::Channel> kept_;
};

}  // namespace

std::unique_ptr<shell::Plugin> test_hooks_plugin(std::shared_ptr<shell::plugins::DialogAnswers> dialog_answers) {
  return std::make_unique<TestHooks>(std::move(dialog_answers));
}

void grant_test_hooks(shell::Permissions& permissions) {
  permissions.grant({"main", "floater"},
                    shell::plugin_commands("test", {"echo", "sink", "channel_flood", "channel_keep", "channel_send_kept",
                                                    "dialog_answer", "dialog_requests", "channel_bytes", "bytes_answer",
                                                    "granted_commands", "block_page"}));
}

void test_updater_settings(shell::UpdaterSettings& updater) {
  if (const char* base = g_getenv("VEVURIVIRU_TEST_UPDATE_BASE_URL"); base && *base) {
    updater.endpoints = {std::string(base) + "/updates/{{target}}/{{arch}}/{{current_version}}"};
  }
  if (const char* key = g_getenv("VEVURIVIRU_TEST_UPDATER_PUBKEY")) updater.pubkey = key;
}

}  // namespace app
