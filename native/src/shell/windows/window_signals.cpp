// What the shell does when its windows, their web views and the web context signal: navigation
// and permission decisions, a page's start and end, close requests, and the window events pages
// listen to (resized, focus).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <set>
#include <string>

#include "shell/core/ipc.h"
#include "shell/core/text.h"
#include "shell/windows/gtk_shell.h"
#include "shell/windows/window_state.h"

namespace shell {

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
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
  if (starts_with(u, std::string(kAppOrigin) + "/") || u == kAppOrigin || u == "about:blank" || u == "about:srcdoc") {
    webkit_policy_decision_use(decision);
  } else {
    std::fprintf(stderr, "[shell] refused to navigate window \"%s\" away from the app origin (to %s)\n",
                 static_cast<Window*>(data)->config.label.c_str(), url_origin(u).c_str());
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_STARTED) return;
  w->shell->end_page(*w);
  const auto& latest = w->shell->context_.config.latest_only_events;
  w->session = std::make_shared<PageSession>(w->config.label, w->view,
                                             std::set<std::string, std::less<>>(latest.begin(), latest.end()));
  w->shell->watch_.page_started(w->config.label, PageWatch::Clock::now());
}

// The pages' web process ended: ended by the host (a page stopped answering), crashed or killed
// for its memory. Every window whose page it ran reports it; the pages are loaded again.
void GtkShell::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    std::fprintf(stderr, "[shell] the web process of window \"%s\" %s; loading its page again\n", w->config.label.c_str(),
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "was ended for its memory use" : "crashed");
  }
  w->shell->note_route(*w);
  w->shell->end_page(*w);
  w->shell->schedule_reload();
}

gboolean GtkShell::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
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

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // A page that listens decides: it closes the window itself unless it prevents the close.
  if (w->session && w->session->listens("window://close-requested")) {
    w->shell->emit(EventTarget::window(w->config.label), "window://close-requested", Json::object(), w->config.label);
    if (w->config.close_quits) w->shell->quit_through(*w);
    return TRUE;
  }
  // The page that runs the quit is not there (it is being loaded, or its process ended).
  if (w->config.close_quits) w->shell->end_without_page("its page is not there to run the quit");
  return FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkShell* shell = w->shell;
  shell->end_page(*w);
  auto& list = shell->windows_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == w) {
      list.erase(it);
      break;
    }
  }
  if (list.empty()) shell->request_exit(0);
}

gboolean GtkShell::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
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
gboolean GtkShell::on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  auto* w = static_cast<Window*>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  w->shell->emit(EventTarget::window(w->config.label), "window://resized", Json{{"width", width}, {"height", height}},
                 w->config.label);
  return FALSE;
}

gboolean GtkShell::on_map(GtkWidget* widget, GdkEvent*, gpointer) {
  keep_window_state(GTK_WINDOW(widget));
  return FALSE;
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->emit(EventTarget::window(w->config.label), "window://focus", true, w->config.label);
  return FALSE;
}
gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->emit(EventTarget::window(w->config.label), "window://focus", false, w->config.label);
  return FALSE;
}

// ---- WebDriver (test builds) ----

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_.config.identity.product_name.c_str());
  webkit_application_info_set_version(info, 1, 0, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  return shell->windows_.empty() ? nullptr : shell->windows_.front()->view;
}

}  // namespace shell
