// Pages that stop answering, and quitting without them (see shell/core/page_watch.h for the rules).
//
// Every page gets a trivial script every two seconds; its answer comes only when the page's main
// thread turns to it. The engine's own signal (is-web-process-responsive) turns false only about
// 3 s after an input event goes unanswered, so a page nobody touches would never be found. A page
// found stuck has its web process ended and every page loaded again at the route it showed: the
// session lives in the keyring and waiting saves on disk, so the user comes back signed in with
// nothing lost but what only that page held (a recording in progress, as in any crash of it).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "shell/core/text.h"
#include "shell/windows/gtk_shell.h"

namespace shell {
namespace {

// How often the watch steps: a quit that the page cannot run ends within its wait and one step.
constexpr guint kStepMs = 500;
// Pages brought back this soon after the last time wait out the rest: a page that crashes at once
// each time it loads does not start a web process after another without a pause.
constexpr gint64 kReloadSpacingUs = 3'000'000;

struct ProbeTag {
  GtkShell* shell;
  std::string label;
  std::uint64_t probe;
};

}  // namespace

void GtkShell::start_watch() { g_timeout_add(kStepMs, &GtkShell::on_watch_step, this); }

gboolean GtkShell::on_watch_step(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const PageWatch::Step step = shell->watch_.step(PageWatch::Clock::now());
  if (step.quit) shell->end_without_page("its page does not answer");
  for (const auto& label : step.probe) {
    if (const Window* w = shell->find(label)) shell->probe(*w);
  }
  for (const auto& label : step.stuck) {
    const Window* w = shell->find(label);
    if (w && w->inspected) {
      // Paused in the inspector, most likely: watched afresh instead.
      shell->watch_.page_started(label, PageWatch::Clock::now());
      continue;
    }
    shell->end_web_process(label);
  }
  return G_SOURCE_CONTINUE;
}

void GtkShell::watch_inspector(Window* w) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
  auto opened = +[](WebKitWebInspector*, gpointer data) -> gboolean {
    static_cast<Window*>(data)->inspected = true;
    return FALSE;
  };
  g_signal_connect(inspector, "open-window", G_CALLBACK(opened), w);
  g_signal_connect(inspector, "attach", G_CALLBACK(opened), w);
  g_signal_connect(inspector, "closed", G_CALLBACK(+[](WebKitWebInspector*, gpointer data) {
                     static_cast<Window*>(data)->inspected = false;
                   }),
                   w);
}

void GtkShell::probe(const Window& w) {
  auto* tag = new ProbeTag{this, w.config.label, watch_.probe_sent(w.config.label, PageWatch::Clock::now())};
  webkit_web_view_evaluate_javascript(
      w.view, "0", 1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ProbeTag> tag(static_cast<ProbeTag*>(data));
        // Any answer, a failure included, came from the page's thread (or its end, which the
        // watch has seen first and so ignores the probe).
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        tag->shell->watch_.answered(tag->label, tag->probe, PageWatch::Clock::now());
      },
      tag);
}

void GtkShell::quit_requested(std::string_view label) {
  // The page the quit runs in is the one whose window's close quits, whichever page asked.
  (void)label;
  for (const auto& w : windows_) {
    if (w->config.close_quits) return quit_through(*w);
  }
}

void GtkShell::quit_through(const Window& w) {
  if (watch_.quit_requested(w.config.label, PageWatch::Clock::now())) end_without_page("its page is not there to run the quit");
}

void GtkShell::end_without_page(const std::string& why) {
  std::fprintf(stderr, "[shell] quitting: %s; the app ends without it\n", why.c_str());
  do_exit(0);
}

void GtkShell::end_web_process(const std::string& label) {
  const Window* stuck = find(label);
  if (!stuck) return;
  std::fprintf(stderr, "[shell] the page of window \"%s\" has not answered for %lld s; ending its web process and loading the pages again\n",
               label.c_str(),
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(PageWatch::Limits{}.stuck_after).count()));
  // Every view of that process reports its end (web-process-terminated), which notes its route
  // and loads it again.
  webkit_web_view_terminate_web_process(stuck->view);
}

void GtkShell::note_route(Window& w) {
  const char* uri = webkit_web_view_get_uri(w.view);
  const std::string prefix = std::string(kAppOrigin) + "/";
  if (uri && starts_with(uri, prefix) && std::string_view(uri).size() > prefix.size()) w.route = uri + prefix.size();
}

void GtkShell::schedule_reload() {
  if (reload_source_ || exiting_) return;
  const gint64 wait_us = std::max<gint64>(0, last_reload_ + kReloadSpacingUs - g_get_monotonic_time());
  reload_source_ = g_timeout_add(static_cast<guint>(wait_us / 1000), [](gpointer self) -> gboolean {
    auto* shell = static_cast<GtkShell*>(self);
    shell->reload_source_ = 0;
    shell->reload_pages();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkShell::reload_pages() {
  last_reload_ = g_get_monotonic_time();
  bool held = false;
  for (const auto& w : windows_) {
    // Not loaded yet (held back still), or loaded again already.
    if (w->session || std::find(held_back_.begin(), held_back_.end(), w->view) != held_back_.end()) continue;
    std::fprintf(stderr, "[shell] loading the page of window \"%s\" again\n", w->config.label.c_str());
    if (w == windows_.front()) {
      load_page(*w);
    } else {
      held_back_.push_back(w->view);
      held = true;
    }
  }
  if (held) g_timeout_add_seconds(kHeldBackLoadSeconds, &GtkShell::on_held_back_timeout, this);
}

}  // namespace shell
