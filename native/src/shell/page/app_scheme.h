// The app:// scheme: the embedded pages and their files, and the calls our pages make
// (POST app://localhost/__ipc/<command>, see core/ipc.h). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/assets.h"
#include "shell/core/invoke.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace shell {

class AppScheme {
 public:
  // The window a call came through: its label, the channels of the page it shows now, and
  // whether that page is still the one shown (false once it was reloaded or left).
  struct Caller {
    std::string label;
    std::shared_ptr<ChannelFactory> channels;
    std::function<bool()> current;
  };
  // Nothing when the view is not one of our windows or shows no page.
  using FindCaller = std::function<std::optional<Caller>(WebKitWebView*)>;
  using Dispatch = std::function<void(Invoke&)>;

  // `content_security_policy` goes with every page and file answer.
  AppScheme(const AssetTable& assets, std::string content_security_policy, FindCaller find, Dispatch dispatch)
      : assets_(assets), csp_(std::move(content_security_policy)), find_(std::move(find)), dispatch_(std::move(dispatch)) {}

  // Serves the scheme for every view of `context` (which must not outlive this).
  void register_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, void* self);
  void handle(WebKitURISchemeRequest* request);
  void answer_asset(WebKitURISchemeRequest* request, std::string path);
  void answer_call(WebKitURISchemeRequest* request, std::string command);

  const AssetTable& assets_;
  std::string csp_;
  FindCaller find_;
  Dispatch dispatch_;
};

}  // namespace shell
