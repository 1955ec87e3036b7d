// The shell's host behind Builder::run: its windows with their web views, the page scheme that
// serves them, and the plugins. Its window and web-view signal handlers are in
// window_signals.cpp. Main thread, unless noted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/dispatch.h"
#include "shell/core/page_watch.h"
#include "shell/page/app_scheme.h"
#include "shell/page/page_session.h"
#include "shell/windows/shell.h"

namespace shell {

class GtkShell final : public ShellHost, public EventSink, public std::enable_shared_from_this<GtkShell> {
 public:
  GtkShell(Context context, RunOptions options, std::vector<std::unique_ptr<Plugin>> plugins,
           Builder::InvokeHandler handler, Builder::SetupHook setup);

  AppCore& core() { return *core_; }

  // The event loop, the core services, then the plugins in registration order.
  void build();
  [[noreturn]] void run();

  // ShellHost
  const AppConfig& config() const override { return context_.config; }
  const Permissions& permissions() const override { return context_.permissions; }
  AppHandle app() const override { return AppHandle(core_); }
  const std::vector<std::string>& args() const override { return options_.args; }
  std::vector<std::string> window_labels() const override;
  GtkWindow* gtk_window(std::string_view label) const override;
  WebKitWebView* web_view(std::string_view label) const override;
  bool page_listens(std::string_view label, std::string_view event) const override;
  void page_listen(std::string_view label, const std::string& event, bool on) override;
  void run_on_main(std::function<void()> fn) override;
  void first_screen_shown(std::string_view label) override;
  void hand_over_file(std::string_view label, FileDirection direction, int fd, std::uint64_t id,
                      std::function<void(std::string)> done) override;
  void request_exit(int code) override;
  void request_restart() override;
  void quit_requested(std::string_view label) override;

  // EventSink: any thread. Delivery order per page follows the order of emission.
  void emit(const EventTarget& target, const std::string& event, const Json& payload,
            const std::string& source) override;

 private:
  struct Window {
    WindowConfig config;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<PageSession> session;
    GtkShell* shell = nullptr;
    int last_width = 0;
    int last_height = 0;
    // Where its page is loaded again after its web process ended: the app-origin address it
    // showed (its route), relative to the origin; empty for the configured one.
    std::string route;
    // Its page's inspector is open (development builds): a page paused there is not stuck.
    bool inspected = false;
  };

  const Window* find(std::string_view label) const;
  std::optional<AppScheme::Caller> caller(WebKitWebView* view) const;

  [[noreturn]] void do_exit(int code);
  void first_turn();
  Expected<void> create_web_context();
  Expected<void> create_window(const WindowConfig& wc);
  WebKitWebView* create_view(const WindowConfig& wc);
  void connect_signals(Window* w);
  static void load_page(const Window& w);
  // Loads the pages held back for the first window's start; each once.
  void load_held_back();
  static gboolean on_held_back_timeout(gpointer self);
  // How long pages held back for the first window's start wait at most for its first screen.
  static constexpr guint kHeldBackLoadSeconds = 4;

  // The page a window showed is gone (reloaded, navigated, crashed or closed): its channels end
  // and what it held open (files, unread answers, tray icons) is closed.
  void end_page(Window& w);

  // ---- pages that stop answering, and quitting without them (page_watch.cpp) ----
  void start_watch();
  static gboolean on_watch_step(gpointer self);
  void watch_inspector(Window* w);
  void probe(const Window& w);
  // The user asked to quit through `w`'s page, which was told: ends the app when it cannot run it.
  void quit_through(const Window& w);
  [[noreturn]] void end_without_page(const std::string& why);
  // Ends the pages' web process (each window's route noted), which loads them again.
  void end_web_process(const std::string& label);
  void note_route(Window& w);
  // After the pages' web process ended: loads the first window's page at its route, the others
  // once it has shown its first screen (as at start-up). Once, however many views report the end.
  void schedule_reload();
  void reload_pages();

  // ---- web view and window signals (window_signals.cpp) ----
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);

  // ---- WebDriver (test builds; window_signals.cpp) ----
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  Context context_;
  RunOptions options_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::unique_ptr<Plugin>> core_plugins_;
  Builder::InvokeHandler invoke_handler_;
  Builder::SetupHook setup_;
  std::shared_ptr<AppCore> core_;
  AppScheme scheme_;
  std::optional<Dispatcher> dispatcher_;  // once every plugin is set up
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* first_view_ = nullptr;  // the view whose web process the others share
  std::vector<std::unique_ptr<Window>> windows_;
  // Views whose page waits for the first window's first screen (WindowConfig::load_after_first_screen).
  std::vector<WebKitWebView*> held_back_;
  bool exiting_ = false;
  bool restart_ = false;
  PageWatch watch_;
  guint reload_source_ = 0;
  gint64 last_reload_ = 0;  // monotonic µs
};

}  // namespace shell
