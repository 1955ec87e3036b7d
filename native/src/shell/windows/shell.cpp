/*
 * Turns the Builder's parts into a running GTK application and carries it to the end of the
 * process. Control goes from Builder::run to build(), which sets up the plugins and then the
 * dispatcher, and on to run(), whose first turn of the main loop creates the web context and the
 * windows. Calls from a page come in through the scheme, are matched to a window by its view and
 * go to the dispatcher; events go back through the sessions of the windows that listen. The window
 * list and the sessions are main-thread state, so emit and the exit requests post their work
 * there. end_page clears a window's session, so code that uses one checks it for null first.
 */
#include "shell/windows/shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "shell/core/ipc.h"
#include "shell/core/main_thread.h"
#include "shell/page/file_handover.h"
#include "shell/windows/core_plugins.h"
#include "shell/windows/gtk_shell.h"
#include "shell/windows/window_state.h"

namespace shell {

// Ends the process at once with status 101: no plugin's on_exit and no static destructor runs.
// Since _Exit need not flush the streams, that is done by hand first.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

namespace {

// A hidden page's timers are otherwise aligned to whole seconds. The recorder keeps running while
// its window is hidden (the floating widget stands in for it), and its meter, duration and
// keep-alive timers must keep their pace there.
void keep_timers_running_when_hidden(WebKitSettings* settings) {
  // The feature is looked up by its identifier at run time, so an engine that does not list it
  // just keeps its default. The list owns its entries; only the list itself is released.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

// The order of the members matters: context_ is declared before core_ and scheme_, which read the
// moved-in member and not the emptied parameter. The scheme's callbacks hold a plain `this`, and
// dispatcher_ is empty until the end of build(), so no page may be loaded before that; the first
// load comes in first_turn().
GtkShell::GtkShell(Context context, RunOptions options, std::vector<std::unique_ptr<Plugin>> plugins,
                   Builder::InvokeHandler handler, Builder::SetupHook setup)
    : context_(std::move(context)),
      options_(std::move(options)),
      plugins_(std::move(plugins)),
      invoke_handler_(std::move(handler)),
      setup_(std::move(setup)),
      core_(std::make_shared<AppCore>(context_.config.identity.identifier)),
      scheme_(context_.config.assets, context_.config.content_security_policy,
              [this](WebKitWebView* view) { return caller(view); }, [this](Invoke& call) { dispatcher_->dispatch(call, *this); }) {}

void GtkShell::build() {
  // GTK is given no command-line arguments. gtk_init_check reports a missing display by returning
  // false, where gtk_init would end the program itself.
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) {
    fatal("error while running the application: cannot create the event loop: no display could be opened "
          "(is DISPLAY set?)");
  }
  g_set_prgname(context_.config.identity.package_name.c_str());
  g_set_application_name(context_.config.identity.product_name.c_str());
  // This pointer shares ownership with the shell's own shared_ptr, so the shell must already be
  // held by one, as in Builder::run. It is set before the plugins' setup so that they find the
  // event sink in place.
  core_->events = std::shared_ptr<EventSink>(shared_from_this(), static_cast<EventSink*>(this));
  core_plugins_ = make_core_plugins();
  for (auto& p : core_plugins_) {
    if (auto r = p->setup(*this); !r) fatal("error while running the application: " + r.error());
  }
  for (auto& p : plugins_) {
    if (auto r = p->setup(*this); !r) {
      fatal("error while running the application: plugin " + std::string(p->name()) + " failed to set up: " + r.error());
    }
  }
  // The dispatcher gets plain pointers, core services first; core_plugins_ and plugins_ stay the
  // owners and must outlive it.
  std::vector<Plugin*> all;
  for (auto* list : {&core_plugins_, &plugins_}) {
    for (auto& p : *list) all.push_back(p.get());
  }
  dispatcher_.emplace(context_.permissions, std::move(all), invoke_handler_);
}

// The windows and the setup hook wait for the loop's first turn, so they run inside gtk_main. If
// the loop is ever left, do_exit still ends the process, which keeps the promise of not returning.
void GtkShell::run() {
  post_to_main([self = shared_from_this()] { self->first_turn(); });
  gtk_main();
  do_exit(0);
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->config.label);
  return out;
}

GtkWindow* GtkShell::gtk_window(std::string_view label) const {
  const Window* w = find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}

WebKitWebView* GtkShell::web_view(std::string_view label) const {
  const Window* w = find(label);
  return w ? w->view : nullptr;
}

// An unknown window and one without a live session both count as not listening.
bool GtkShell::page_listens(std::string_view label, std::string_view event) const {
  const Window* w = find(label);
  return w && w->session && w->session->listens(event);
}

// Listeners belong to the page's session, not to the window: they go when the page ends, and the
// next page has to register its own. Without a session the request is dropped.
void GtkShell::page_listen(std::string_view label, const std::string& event, bool on) {
  const Window* w = find(label);
  if (!w || !w->session) return;
  if (on) {
    // Whether the page or the shell answers a close request decides whether closing can quit.
    if (event == "window://close-requested" && !w->session->listens(event)) {
      std::fprintf(stderr, "[shell] window \"%s\": its page now answers close requests\n", w->config.label.c_str());
    }
    w->session->listen(event);
  } else {
    w->session->unlisten(event);
  }
}

void GtkShell::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

// Only the first window's report releases the waiting pages. A repeated report does no harm, since
// the list is empty by then.
void GtkShell::first_screen_shown(std::string_view label) {
  if (!windows_.empty() && windows_.front()->config.label == label) load_held_back();
}

void GtkShell::hand_over_file(std::string_view label, FileDirection direction, int fd, std::uint64_t id,
                              std::function<void(std::string)> done) {
  hand_file_to_view(web_view(label), direction, fd, id, std::move(done));
}

void GtkShell::request_exit(int code) {
  post_to_main([self = shared_from_this(), code] { self->do_exit(code); });
}

// The flag is set in the same main-thread task that exits, so do_exit reads it without a lock.
void GtkShell::request_restart() {
  post_to_main([self = shared_from_this()] {
    self->restart_ = true;
    self->do_exit(0);
  });
}

// The event is encoded once, on the calling thread, so the payload need not outlive this call.
// Which windows receive it is decided when the task runs: with an empty target label and three
// windows of which two listen then, two sessions get the same item.
void GtkShell::emit(const EventTarget& target, const std::string& event, const Json& payload,
                    const std::string& source) {
  std::string item = encode_event(event, payload, source);
  post_to_main([self = shared_from_this(), target, event, item = std::move(item)] {
    for (const auto& w : self->windows_) {
      if (!target.label.empty() && w->config.label != target.label) continue;
      if (w->session && w->session->listens(event)) w->session->push_event(event, item);
    }
  });
}

// The pointer stays good when windows_ grows, because the vector holds unique_ptrs and only those
// move. An unknown label gives null.
const GtkShell::Window* GtkShell::find(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->config.label == label) return w.get();
  }
  return nullptr;
}

// The liveness check keeps the session the call came from, not the window's current one. After a
// reload, a late answer is therefore still judged by the page that asked.
std::optional<AppScheme::Caller> GtkShell::caller(WebKitWebView* view) const {
  for (const auto& w : windows_) {
    if (w->view == view && w->session) {
      return AppScheme::Caller{w->config.label, w->session, [session = w->session] { return session->alive(); }};
    }
  }
  return std::nullopt;
}

// exiting_ is set before the hooks, so an on_exit that leads back here does not run them twice; it
// also stops page reloads from being scheduled. Plugins go before the core services, the reverse
// of set-up, so these are still there for them.
void GtkShell::do_exit(int code) {
  if (!exiting_) {
    exiting_ = true;
    for (auto& p : plugins_) p->on_exit();
    for (auto& p : core_plugins_) p->on_exit();
  }
  std::fflush(nullptr);
  // execv replaces the process with the same executable and the original arguments, and returns
  // only on failure, after which the normal exit below follows. The array points into
  // options_.args and needs a closing null: two arguments make three entries.
  if (restart_ && !options_.args.empty()) {
    std::vector<char*> argv;
    for (auto& a : options_.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::perror("restart failed");
  }
  // Capture and recognition threads may still run; the end of the process ends them. Static
  // destructors are skipped so nothing is pulled out from under them.
  std::_Exit(code);
}

// Each step relies on the one before: views need the web context, the watch needs the windows, and
// windows_created and the setup hook may look up any configured window. A failure in a step that
// reports one ends the process.
void GtkShell::first_turn() {
  if (auto r = create_web_context(); !r) fatal("Failed to setup app: " + r.error());
  for (const auto& wc : context_.config.windows) {
    if (auto r = create_window(wc); !r) fatal("Failed to setup app: " + r.error());
  }
  // Pages held back must not depend on the first page alone, which may never report its screen. If
  // it did report, the timer finds nothing left to load.
  if (!held_back_.empty()) {
    g_timeout_add_seconds(kHeldBackLoadSeconds, &GtkShell::on_held_back_timeout, this);
  }
  start_watch();
  for (auto& p : core_plugins_) p->windows_created(*this);
  for (auto& p : plugins_) p->windows_created(*this);
  if (setup_) {
    if (auto r = setup_(*this); !r) fatal("Failed to setup app: " + r.error());
  }
}

Expected<void> GtkShell::create_web_context() {
  auto data = core_->paths.app_local_data_dir();
  if (!data) return Error{"cannot find the web view's data folder: " + data.error()};
  const std::string base = (*data / "webview").string();
  const std::string cache = (*data / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!web_context_) return Error{"the web view runtime cannot be started"};
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme must be registered before any view loads, as every page address starts with the app
  // origin. Views related to the first one share this context and so the scheme.
  scheme_.register_on(web_context_);
  load_page_helper(web_context_);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }
  return {};
}

Expected<void> GtkShell::create_window(const WindowConfig& wc) {
  auto w = std::make_unique<Window>();
  w->config = wc;
  w->shell = this;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return Error{"cannot create the window " + wc.label};
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  // A window the user may not resize is held at its size by the window manager's size hints,
  // not by GTK's fixed-size mode: that one never lets the window shrink below the page's
  // content, and the page changes the size itself (window "set_size").
  if (!wc.resizable) set_fixed_size(GTK_WINDOW(window), wc.width, wc.height);
  gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations);
  set_keep_above(GTK_WINDOW(window), wc.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), wc.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), wc.focus);
  if (wc.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_name(window, wc.label.c_str());
  const Icon& icon = context_.config.default_icon;
  if (!icon.rgba.empty()) {
    // The pixels are four bytes each with no padding between rows: a 32 by 32 icon has a row
    // stride of 128 bytes and needs 4096 in all. g_bytes_new copies them and the window keeps its
    // own reference to the pixbuf, so both local references are dropped.
    GBytes* px = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(px);
  }
  // The visual has to be chosen before the window is realized. Where the screen has no RGBA
  // visual, the default one stays. App-paintable keeps GTK from drawing the theme's background;
  // create_view clears the page's own.
  if (wc.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  WebKitWebView* view = create_view(wc);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  w->window = window;
  w->view = view;
  // Connected before the load below, so the handlers see its first signals. The raw pointer they
  // get stays valid after the move, which hands over ownership but leaves the Window where it is.
  connect_signals(w.get());
  windows_.push_back(std::move(w));

  // The size already counts this window, so the first one (size 1) loads at once even if its
  // configuration asks to wait: its first screen is what releases the others. From size 2 on the
  // setting is followed.
  if (wc.load_after_first_screen && windows_.size() > 1) {
    held_back_.push_back(view);
  } else {
    load_page(*windows_.back());
  }
  // The view is shown even in a hidden window, so showing the window alone later brings up the
  // page too.
  gtk_widget_show(GTK_WIDGET(view));
  if (wc.visible) gtk_widget_show_all(window);
  return {};
}

// The web view for one window, with the page's start-up script and the settings every page runs with.
WebKitWebView* GtkShell::create_view(const WindowConfig& wc) {
  // Each view has its own content manager because the start-up script carries the window's label.
  // It runs before the page's own scripts and in the top frame only, so embedded frames do not get
  // it.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string boot = bootstrap_script(wc.label, context_.config.page_config);
  WebKitUserScript* script = webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // A page may still write to the clipboard in answer to a click; none of ours reads it.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  keep_timers_running_when_hidden(settings);
#ifdef VEV_DEV_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  // Every window's page runs in the first window's web process: a second process would hold a
  // second copy of the engine, the page's script and its caches for a small always-on-top page.
  // (A related view takes its web context and automation from that view.)
  auto* view = first_view_ ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                                          "user-content-manager", content, "settings", settings, nullptr))
                           : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                          "user-content-manager", content, "settings", settings,
                                                          "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                                          nullptr));
  // Later views are related to this one when they are created, so the order of the windows in the
  // configuration decides whose web process is shared.
  if (!first_view_) first_view_ = view;
  // The view holds its own references to both objects. The view itself is returned floating, and
  // gtk_container_add in create_window takes ownership of it.
  g_object_unref(content);
  g_object_unref(settings);
  if (wc.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

// The window's and its view's signals go to the handlers in window_signals.cpp, with the window
// as their data.
void GtkShell::connect_signals(Window* w) {
  // The handlers get `w` as a plain pointer, so the Window must live as long as its widgets can
  // still send signals.
  GtkWidget* window = w->window;
  WebKitWebView* view = w->view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), w);
  g_signal_connect(view, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), w);
  g_signal_connect(view, "create", G_CALLBACK(&GtkShell::on_create), w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkShell::on_process_terminated), w);
  g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShell::on_delete), w);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_destroy), w);
  g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShell::on_configure), w);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), w);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), w);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), w);
  g_signal_connect(window, "map-event", G_CALLBACK(&GtkShell::on_map), w);
#ifdef VEV_DEV_BUILD
  watch_inspector(w);
#endif
}

// A route noted before the web process ended wins over the configured address: with url
// "index.html" and route "settings", the page loads at "settings" under the origin.
void GtkShell::load_page(const Window& w) {
  const std::string url = std::string(kAppOrigin) + "/" + (w.route.empty() ? w.config.url : w.route);
  webkit_web_view_load_uri(w.view, url.c_str());
}

// The list is emptied before the first load, so a call made during the loop finds nothing to load
// again. Views are only compared by address, so one whose window has left windows_ is skipped.
void GtkShell::load_held_back() {
  for (WebKitWebView* view : std::exchange(held_back_, {})) {
    for (const auto& w : windows_) {
      if (w->view == view) load_page(*w);
    }
  }
}

gboolean GtkShell::on_held_back_timeout(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!shell->held_back_.empty()) {
    std::fprintf(stderr, "[shell] the first window's page did not report its first screen within %u s; loading the other pages\n",
                 kHeldBackLoadSeconds);
    shell->load_held_back();
  }
  return G_SOURCE_REMOVE;
}

// The page a window showed is gone (reloaded, navigated, crashed or closed): its channels end
// and what it held open (files, unread answers, tray icons) is closed.
void GtkShell::end_page(Window& w) {
  // The session is ended before it is let go, because calls in progress may hold it too and ask
  // whether it is alive. A second call for the same page finds no session and skips this.
  if (w.session) w.session->end();
  w.session.reset();
  // The watch is told as well, so that a page that is gone is not taken for one that fails to
  // answer.
  watch_.page_gone(w.config.label);
  if (const std::size_t n = core_->resources.close_owned(w.config.label)) {
    std::fprintf(stderr, "[shell] closed %zu resource(s) the page of window \"%s\" held\n", n, w.config.label.c_str());
  }
}

// The order of these calls is the order in which the plugins are set up and later told to exit.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

// There is one handler: a later call replaces the earlier one. The same goes for the setup hook.
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// Moves the Builder's parts into the shell, so a Builder serves for one run. The states are
// applied before build(), so plugins find them during setup. Does not return: the process ends
// inside shell->run().
void Builder::run(Context context, RunOptions options) {
  auto shell = std::make_shared<GtkShell>(std::move(context), std::move(options), std::move(plugins_),
                                          std::move(invoke_handler_), std::move(setup_));
  for (auto& apply : states_) apply(shell->core().states);
  shell->build();
  shell->run();
}

}  // namespace shell
