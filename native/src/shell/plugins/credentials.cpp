// credentials: the session token in the system keyring (Secret Service, through libsecret).
// One fixed entry, named by the app's identifier; the page reads, stores and deletes it but
// cannot name any other. Without a keyring the calls fail with a text that says so: the token is
// never written anywhere else, and never appears in a log or an error text.
#include <libsecret/secret.h>

#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {

constexpr const char* kAccount = "session-token";

// `passive` completes "the session cannot be ..."; `active` completes "refused to ... the session".
std::string keyring_error(const char* passive, const char* active, GError* err) {
  const std::string cause = err ? err->message : "unknown error";
  const bool missing = err && (err->domain == G_DBUS_ERROR || err->domain == G_IO_ERROR || err->domain == G_SPAWN_ERROR);
  if (missing) {
    return std::string("the system keyring (Secret Service) is not available, so the session cannot be ") + passive +
           ": " + cause;
  }
  return std::string("the system keyring refused to ") + active + " the session: " + cause;
}

class CredentialsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "credentials"; }

  Expected<void> setup(ShellHost& host) override {
    service_ = host.config().identity.identifier;
    schema_name_ = service_ + ".Session";
    label_ = host.config().identity.product_name + " session";
    schema_ = SecretSchema{schema_name_.c_str(),
                           SECRET_SCHEMA_NONE,
                           {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    return {};
  }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd == "get") {
      answer_from_blocking(host.app(), call.responder, [this]() -> Answer {
        GError* err = nullptr;
        gchar* token = secret_password_lookup_sync(&schema_, nullptr, &err, "service", service_.c_str(), "account",
                                                   kAccount, nullptr);
        if (err) {
          std::string text = keyring_error("read", "read", err);
          g_error_free(err);
          return Error{text};
        }
        Json out = token ? Json(std::string(token)) : Json(nullptr);
        secret_password_free(token);
        return Payload(std::move(out));
      });
    } else if (cmd == "set") {
      auto value = string_arg(call, "value");
      if (!value || value->empty()) {
        call.responder.reject(!value ? value.error() : call.arg_error("value", "the token is empty"));
        return true;
      }
      answer_from_blocking(host.app(), call.responder, [this, token = std::move(*value)]() -> Answer {
        GError* err = nullptr;
        const bool ok = secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, label_.c_str(), token.c_str(),
                                                   nullptr, &err, "service", service_.c_str(), "account", kAccount,
                                                   nullptr);
        if (!ok) {
          std::string text = keyring_error("kept", "keep", err);
          g_clear_error(&err);
          return Error{text};
        }
        return Payload(Json(nullptr));
      });
    } else if (cmd == "delete") {
      answer_from_blocking(host.app(), call.responder, [this]() -> Answer {
        GError* err = nullptr;
        const bool removed =
            secret_password_clear_sync(&schema_, nullptr, &err, "service", service_.c_str(), "account", kAccount, nullptr);
        if (err) {
          std::string text = keyring_error("deleted", "delete", err);
          g_error_free(err);
          return Error{text};
        }
        return Payload(Json(removed));
      });
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string service_;
  std::string schema_name_;
  std::string label_;
  SecretSchema schema_{};
};

}  // namespace

std::unique_ptr<Plugin> credentials() { return std::make_unique<CredentialsPlugin>(); }

}  // namespace shell::plugins
