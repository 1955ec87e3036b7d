/*
 * Runs a GTK 3 application whose windows each hold one WebKitGTK view showing pages from the app's
 * own origin. Builder gathers plugins, states and hooks and hands them to a GtkShell, whose
 * build() must come before run(), because pages need the dispatcher that build() creates last. The
 * event loop's first turn then creates the web context, the configured windows and their views. A
 * page's calls arrive through the app scheme, which matches the view to its window and session and
 * passes the call to the dispatcher; events travel back through emit(), which queues them for the
 * main thread and pushes them to the sessions that listen. The window list is the shared state
 * behind all of this, and when its last entry goes the process exits.
 */
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "shell/app_scheme.h"
#include "shell/core_plugins.h"
#include "shell/dispatch.h"
#include "shell/file_handover.h"
#include "shell/ipc.h"
#include "shell/main_thread.h"
#include "shell/page_session.h"
#include "shell/text.h"

namespace shell {

// Ends the process without atexit handlers or static destructors. _Exit does not promise to flush
// stdio, so every output stream is flushed by hand first.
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
  // The returned list belongs to the caller, while the features in it belong to the list, so it is
  // released only after the loop. Where the running WebKit does not know this identifier, nothing
  // matches and the settings stay as they were.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// How long pages held back for the first window's start wait at most for its first screen.
constexpr guint kHeldBackLoadSeconds = 4;

// Must be owned by a shared_ptr, since build() and the posted closures use shared_from_this().
// Signal handlers and the timer get plain pointers instead; those hold because Builder::run keeps
// its own reference and does not return.
class GtkShell final : public ShellHost, public EventSink, public std::enable_shared_from_this<GtkShell> {
 public:
  // Members are initialised in the order of their declaration, so context_ is filled before core_
  // and scheme_ read from it. The last lambda dereferences dispatcher_, which is still empty here;
  // that works because pages are first loaded in first_turn(), after build() has filled it.
  GtkShell(Context context, RunOptions options, std::vector<std::unique_ptr<Plugin>> plugins,
           Builder::InvokeHandler handler, Builder::SetupHook setup)
      : context_(std::move(context)),
        options_(std::move(options)),
        plugins_(std::move(plugins)),
        invoke_handler_(std::move(handler)),
        setup_(std::move(setup)),
        core_(std::make_shared<AppCore>(context_.config.identity.identifier)),
        scheme_(context_.config.assets, context_.config.content_security_policy,
                [this](WebKitWebView* view) { return caller(view); }, [this](Invoke& call) { dispatcher_->dispatch(call, *this); }) {}

  AppCore& core() { return *core_; }

  // Step 7: the event loop, the core services, then the plugins in registration order.
  void build() {
    // With no arguments passed in, GTK finds no command-line options of its own to parse. The
    // _check variant reports a missing display instead of ending the process itself, which leaves
    // the message to fatal().
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_check(&argc, &argv)) {
      fatal("error while running the application: cannot create the event loop: no display could be opened "
            "(is DISPLAY set?)");
    }
    g_set_prgname(context_.config.identity.package_name.c_str());
    g_set_application_name(context_.config.identity.product_name.c_str());
    // This pointer shares ownership with the shell while pointing at its EventSink base. It cannot
    // be made in the constructor, where shared_from_this() does not work yet, and it is set ahead
    // of the plugins so that an event emitted during their setup has a sink.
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
    // The dispatcher gets plain pointers, core plugins first, while the two vectors keep
    // ownership. No plugin may be removed from them once this list is built.
    std::vector<Plugin*> all;
    for (auto* list : {&core_plugins_, &plugins_}) {
      for (auto& p : *list) all.push_back(p.get());
    }
    dispatcher_.emplace(context_.permissions, std::move(all), invoke_handler_);
  }

  // first_turn() is queued before the loop starts and so runs inside it. The usual way out is
  // do_exit() from within the loop; the call after gtk_main() covers a loop that was quit by other
  // means.
  [[noreturn]] void run() {
    post_to_main([self = shared_from_this()] { self->first_turn(); });
    gtk_main();
    do_exit(0);
  }

  // ShellHost
  const AppConfig& config() const override { return context_.config; }
  const Permissions& permissions() const override { return context_.permissions; }
  AppHandle app() const override { return AppHandle(core_); }
  const std::vector<std::string>& args() const override { return options_.args; }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& w : windows_) out.push_back(w->config.label);
    return out;
  }
  // Null when no window has this label, which includes a window already destroyed, since
  // on_destroy() drops its entry.
  GtkWindow* gtk_window(std::string_view label) const override {
    const Window* w = find(label);
    return w ? GTK_WINDOW(w->window) : nullptr;
  }
  WebKitWebView* web_view(std::string_view label) const override {
    const Window* w = find(label);
    return w ? w->view : nullptr;
  }
  // Also false while the window has no session: before its first load starts and after its web
  // process ended.
  bool page_listens(std::string_view label, std::string_view event) const override {
    const Window* w = find(label);
    return w && w->session && w->session->listens(event);
  }
  // A request for an unknown window, or for one without a session, is dropped silently.
  void page_listen(std::string_view label, const std::string& event, bool on) override {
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
  void run_on_main(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  // Only a report from the front window of the list counts. A repeated report does nothing,
  // because load_held_back() empties its list the first time.
  void first_screen_shown(std::string_view label) override {
    if (!windows_.empty() && windows_.front()->config.label == label) load_held_back();
  }
  void hand_over_file(std::string_view label, FileDirection direction, int fd, std::uint64_t id,
                      std::function<void(std::string)> done) override {
    hand_file_to_view(web_view(label), direction, fd, id, std::move(done));
  }
  void request_exit(int code) override {
    post_to_main([self = shared_from_this(), code] { self->do_exit(code); });
  }
  // restart_ is set inside the posted closure, right before the exit it belongs to, so it is
  // written on the main thread and cannot turn an exit that runs earlier into a restart.
  void request_restart() override {
    post_to_main([self = shared_from_this()] {
      self->restart_ = true;
      self->do_exit(0);
    });
  }

  // EventSink: any thread. Delivery order per page follows the order of emission.
  void emit(const EventTarget& target, const std::string& event, const Json& payload,
            const std::string& source) override {
    // Encoded once, on the emitting thread, and reused for each receiving window. The closure owns
    // copies of all it needs, so the caller's arguments may go away; windows_ and the sessions are
    // touched only inside it, on the main thread.
    std::string item = encode_event(event, payload, source);
    post_to_main([self = shared_from_this(), target, event, item = std::move(item)] {
      for (const auto& w : self->windows_) {
        // An empty target label means all windows: with windows "a" and "b", an empty label
        // reaches both and "b" reaches only the second. Whether the page listens is checked at
        // delivery, not at emission.
        if (!target.label.empty() && w->config.label != target.label) continue;
        if (w->session && w->session->listens(event)) w->session->push_event(event, item);
      }
    });
  }

 private:
  // Signal handlers receive the address of this struct as their data, so it must not move. That is
  // why windows_ holds unique_ptrs: when the vector grows, the pointers move and the structs stay
  // in place.
  struct Window {
    WindowConfig config;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Belongs to one page load, not to the window: null until the first load starts, replaced at
    // each new load, and null again after the web process ends.
    std::shared_ptr<PageSession> session;
    GtkShell* shell = nullptr;
    // The size last reported by on_configure(). Starting from zero makes the first real size count
    // as a change.
    int last_width = 0;
    int last_height = 0;
  };

  const Window* find(std::string_view label) const {
    for (const auto& w : windows_) {
      if (w->config.label == label) return w.get();
    }
    return nullptr;
  }
  // Empty for a view that is not in the list or has no session. The closure holds the session of
  // the page that made the call, so it keeps answering for that page even after a reload has given
  // the window a new session.
  std::optional<AppScheme::Caller> caller(WebKitWebView* view) const {
    for (const auto& w : windows_) {
      if (w->view == view && w->session) {
        return AppScheme::Caller{w->config.label, w->session, [session = w->session] { return session->alive(); }};
      }
    }
    return std::nullopt;
  }

  // The flag is set before the hooks run, so an on_exit() that leads back here does not start them
  // a second time. The plugins leave before the core plugins, the reverse of the setup order.
  [[noreturn]] void do_exit(int code) {
    if (!exiting_) {
      exiting_ = true;
      for (auto& p : plugins_) p->on_exit();
      for (auto& p : core_plugins_) p->on_exit();
    }
    std::fflush(nullptr);
    // The pointers refer straight into the strings of options_.args, and execv needs the closing
    // null. On success execv does not return, and the same executable starts over with the same
    // arguments. On failure, or with no arguments to pass, control falls through to the plain exit
    // below.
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

  // The order matters: the first view is built on the web context, the windows_created() hooks
  // expect the windows to exist, and the setup hook runs last, when all plugins have seen them.
  // Any failure in creating these or in the hook ends the process.
  void first_turn() {
    if (auto r = create_web_context(); !r) fatal("Failed to setup app: " + r.error());
    for (const auto& wc : context_.config.windows) {
      if (auto r = create_window(wc); !r) fatal("Failed to setup app: " + r.error());
    }
    if (!held_back_.empty()) {
      g_timeout_add_seconds(kHeldBackLoadSeconds, &GtkShell::on_held_back_timeout, this);
    }
    for (auto& p : core_plugins_) p->windows_created(*this);
    for (auto& p : plugins_) p->windows_created(*this);
    if (setup_) {
      if (auto r = setup_(*this); !r) fatal("Failed to setup app: " + r.error());
    }
  }

  // Runs once, before any window. The first view is constructed with this context and later views
  // take it over from that one, so the scheme and the page helper are in place before a page
  // loads.
  Expected<void> create_web_context() {
    auto data = core_->paths.app_local_data_dir();
    if (!data) return Error{"cannot find the web view's data folder: " + data.error()};
    const std::string base = (*data / "webview").string();
    const std::string cache = (*data / "webview-cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager, so the one from its creation can be
    // dropped.
    g_object_unref(manager);
    if (!web_context_) return Error{"the web view runtime cannot be started"};
    // The cache model with the least memory use, suited to pages that come from the app itself and
    // not over a network.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    scheme_.register_on(web_context_);
    load_page_helper(web_context_);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    return {};
  }

  // Builds the window, then its view, connects the signals, files the entry in windows_ and only
  // then loads the page. Loading must stay last: on_load_changed() has to be connected to create
  // the session, and caller() has to find the entry when the page makes its first request.
  Expected<void> create_window(const WindowConfig& wc) {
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
      // g_bytes_new copies the pixels, so the config need not outlive the icon. Each pixel takes
      // four bytes, red, green, blue and alpha, with no padding between rows: an icon 32 wide has
      // rows of 128 bytes, and 32 by 32 needs 4096 bytes in all.
      GBytes* px = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(px);
    }
    // Transparency takes three things: a visual with an alpha channel, a window whose background
    // GTK does not paint, and the view's own clear background further down. The visual has to be
    // chosen before the window is realized; where the screen offers none with alpha, the default
    // one stays.
    if (wc.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
      gtk_widget_set_app_paintable(window, TRUE);
    }

    // Each window has its own content manager because the bootstrap script contains the window's
    // label. The script runs at document start, ahead of the page's own scripts, in the top frame
    // only, and again for each document the window loads.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string boot = bootstrap_script(wc.label, context_.config.page_config);
    WebKitUserScript* script = webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    // This only makes capture available to pages; on_permission_request() still decides on each
    // request.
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
    // Only the first window sets this; the views made after it are created as related to it.
    if (!first_view_) first_view_ = view;
    g_object_unref(content);
    g_object_unref(settings);
    if (wc.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    // The container takes over the view's floating reference, so the view lives as long as its
    // window and needs no release here.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    w->window = window;
    w->view = view;
    // Stays valid after the move into windows_ below, because moving a unique_ptr leaves the
    // object where it is.
    Window* raw = w.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), raw);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), raw);
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), raw);
    g_signal_connect(view, "create", G_CALLBACK(&GtkShell::on_create), raw);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkShell::on_process_terminated), raw);
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShell::on_delete), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_destroy), raw);
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShell::on_configure), raw);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), raw);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), raw);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), raw);
    g_signal_connect(window, "map-event", G_CALLBACK(&GtkShell::on_map), raw);
    windows_.push_back(std::move(w));

    // The new window is already counted, so the first one loads at once even if it is marked to
    // wait; otherwise no page would be there to report a first screen. With two marked windows,
    // the first sees size 1 and loads, the second sees size 2 and is held back.
    if (wc.load_after_first_screen && windows_.size() > 1) {
      held_back_.push_back(view);
    } else {
      load_page(view, wc);
    }
    // The view is marked visible even when the window stays hidden, so that showing the window
    // later is enough to show the page.
    gtk_widget_show(GTK_WIDGET(view));
    if (wc.visible) gtk_widget_show_all(window);
    return {};
  }

  // The slash is added here, so the configured url is written without a leading one: "index.html"
  // becomes the origin followed by "/index.html".
  static void load_page(WebKitWebView* view, const WindowConfig& wc) {
    const std::string url = std::string(kAppOrigin) + "/" + wc.url;
    webkit_web_view_load_uri(view, url.c_str());
  }

  // Loads the pages held back for the first window's start; each once.
  void load_held_back() {
    // The list is emptied before the first load, so a later call finds nothing to repeat. A window
    // may have closed while its page waited, so each held pointer is only compared with the views
    // still in windows_ and is used only on a match.
    for (WebKitWebView* view : std::exchange(held_back_, {})) {
      for (const auto& w : windows_) {
        if (w->view == view) load_page(view, w->config);
      }
    }
  }

  // Fires once, as the return value removes the timer. If the first screen was reported in time
  // the list is already empty and nothing is logged.
  static gboolean on_held_back_timeout(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (!shell->held_back_.empty()) {
      std::fprintf(stderr, "[shell] the first window's page did not report its first screen within %u s; loading the other pages\n",
                   kHeldBackLoadSeconds);
      shell->load_held_back();
    }
    return G_SOURCE_REMOVE;
  }

  // ---- web view and window signals ----

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Returning TRUE tells WebKit that the decision has been made here, while FALSE leaves it to
    // the default handling, as for responses.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Our pages stay on the app origin; a link elsewhere goes through the opener, never here.
    // Frames made by the page itself (about:blank, about:srcdoc) carry no outside content.
    const std::string_view u = uri ? uri : "";
    // The slash is part of the prefix so that a longer host name that merely begins like the
    // origin does not match; the bare origin therefore needs its own comparison. A request without
    // an address becomes an empty string and is refused.
    if (starts_with(u, std::string(kAppOrigin) + "/") || u == kAppOrigin || u == "about:blank" || u == "about:srcdoc") {
      webkit_policy_decision_use(decision);
    } else {
      std::fprintf(stderr, "[shell] refused to navigate window \"%s\" away from the app origin (to %s)\n",
                   static_cast<Window*>(data)->config.label.c_str(), url_origin(u).c_str());
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // The page a window showed is gone (reloaded, navigated, crashed or closed): its channels end
  // and what it held open (files, unread answers, tray icons) is closed.
  void end_page(Window& w) {
    // Ending the session before letting go of it matters because others, such as a call still
    // being answered, may hold it too. Running this again for the same window is harmless: there
    // is no session left, and a count of zero logs nothing.
    if (w.session) w.session->end();
    w.session.reset();
    if (const std::size_t n = core_->resources.close_owned(w.config.label)) {
      std::fprintf(stderr, "[shell] closed %zu resource(s) the page of window \"%s\" held\n", n, w.config.label.c_str());
    }
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Only the start of a load marks a change of page; the later stages belong to the same one.
    if (event != WEBKIT_LOAD_STARTED) return;
    // The old page must end before the new session is made. Resources are recorded under the
    // window's label, not under a session, so closing them later would also take what the new page
    // had opened.
    w->shell->end_page(*w);
    const auto& latest = w->shell->context_.config.latest_only_events;
    w->session = std::make_shared<PageSession>(w->config.label, w->view,
                                               std::set<std::string, std::less<>>(latest.begin(), latest.end()));
  }

  // The window stays open without a session. Until another load starts, its page gets no events,
  // and a close request goes straight through in on_delete().
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->end_page(*w);
  }

  // Decides by the address of the view's main page, which may be null before anything has loaded.
  // A request for microphone and camera together is denied as a whole, and so is any other kind of
  // request. TRUE marks the request as handled.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    const bool own_page = uri && starts_with(uri, std::string(kAppOrigin) + "/");
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // The microphone, for the app's own pages only; never the camera or the screen.
      if (own_page && webkit_user_media_permission_is_for_audio_device(media) &&
          !webkit_user_media_permission_is_for_video_device(media) &&
          !webkit_user_media_permission_is_for_display_device(media)) {
        webkit_permission_request_allow(request);
      } else {
        webkit_permission_request_deny(request);
      }
      return TRUE;
    }
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // Returning null means no view is made for a page that asks to open a new one.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // TRUE keeps GTK from destroying the window, so the page has to act. FALSE lets the destruction
  // go ahead, which leads to on_destroy().
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // A page that listens decides: it closes the window itself unless it prevents the close.
    if (w->session && w->session->listens("window://close-requested")) {
      w->shell->emit(EventTarget::window(w->config.label), "window://close-requested", Json::object(), w->config.label);
      return TRUE;
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Copied out first because erasing the list entry frees the Window; w must not be used after
    // that. For the same reason end_page() runs before the erase.
    GtkShell* shell = w->shell;
    shell->end_page(*w);
    auto& list = shell->windows_;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->get() == w) {
        list.erase(it);
        break;
      }
    }
    // Hidden windows are in the list too, so one that is not on screen still keeps the application
    // running.
    if (list.empty()) shell->request_exit(0);
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    // Configure events also arrive when a window merely moves. Dragging an 800 by 600 window emits
    // nothing, while a change to 800 by 500 emits one event. FALSE lets GTK go on handling the
    // event.
    if (width != w->last_width || height != w->last_height) {
      w->last_width = width;
      w->last_height = height;
      w->shell->emit(EventTarget::window(w->config.label), "window://resized", Json{{"width", width}, {"height", height}},
                     w->config.label);
    }
    return FALSE;
  }

  // Minimising or restoring changes no size on X11, but pages watch resizes to notice it (as
  // they can where minimising shrinks the window), so it is reported as one.
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    // Other state changes, such as maximising, are left out here. The event is sent without
    // comparing against last_width and last_height, since the size is usually unchanged.
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    auto* w = static_cast<Window*>(data);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    w->shell->emit(EventTarget::window(w->config.label), "window://resized", Json{{"width", width}, {"height", height}},
                   w->config.label);
    return FALSE;
  }

  // Runs each time the window is mapped, so also when a hidden one is shown again.
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
    keep_window_state(GTK_WINDOW(widget));
    return FALSE;
  }

  // Gaining and losing focus share one event name; the payload, true or false, tells them apart.
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->emit(EventTarget::window(w->config.label), "window://focus", true, w->config.label);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->emit(EventTarget::window(w->config.label), "window://focus", false, w->config.label);
    return FALSE;
  }

  // ---- WebDriver (test builds) ----

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context_.config.identity.product_name.c_str());
    webkit_application_info_set_version(info, 1, 0, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_view), self);
  }

  // Hands out the front window's existing view instead of making a new one, so a test drives the
  // running app. Null when no window is open.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    return shell->windows_.empty() ? nullptr : shell->windows_.front()->view;
  }

  // Must stay declared ahead of core_ and scheme_, whose initialisers read it.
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
  // In order of creation; the front entry is the one whose first screen releases the held-back
  // pages. Read and changed on the main thread.
  std::vector<std::unique_ptr<Window>> windows_;
  // Views whose page waits for the first window's first screen (WindowConfig::load_after_first_screen).
  std::vector<WebKitWebView*> held_back_;
  bool exiting_ = false;
  bool restart_ = false;
};

}  // namespace

// The order of these calls is the order of setup(), windows_created() and on_exit() among these
// plugins.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

// A second call replaces the earlier handler, and setup() treats its hook the same way.
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// Moves the plugins, handler and hook out of the builder, so it is good for one run, and does not
// return: the process ends inside GtkShell::run().
void Builder::run(Context context, RunOptions options) {
  auto shell = std::make_shared<GtkShell>(std::move(context), std::move(options), std::move(plugins_),
                                          std::move(invoke_handler_), std::move(setup_));
  // The states go in before build(), so plugins already find them during setup.
  for (auto& apply : states_) apply(shell->core().states);
  shell->build();
  shell->run();
}

}  // namespace shell
