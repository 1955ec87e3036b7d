/*
 * Gives the page its event, app and window commands on top of GTK and WebKitGTK, and gathers them
 * with the plugins built elsewhere into one list. Each plugin here gets a command name in handle:
 * it returns true once it has answered through call.responder, be it with a result or a rejection,
 * and false when the name is not its own. GTK is called directly, so handle must run on GTK's
 * thread. Two facts about a window, fixed size and keep above, are stored as data on the GtkWindow
 * itself, so the free functions and the window commands read the same state.
 */
#include "shell/core_plugins.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>

#include "shell/plugins/desktop.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell {

// Equal minimum and maximum sizes pin the window. GTK's own resizable flag is left as it was, so
// the mark stored here is what tells a fixed window from others; nothing here takes it off again.
// Calling this again moves the limits to the new size.
void set_fixed_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  g_object_set_data(G_OBJECT(window), "vev-fixed-size", GINT_TO_POINTER(1));
}

bool has_fixed_size(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), "vev-fixed-size") != nullptr; }

void set_keep_above(GtkWindow* window, bool above) {
  // GTK 3 has no getter for this wish, so it is kept on the window. False is stored as a null
  // pointer, which reads back the same as a window on which it was not set.
  g_object_set_data(G_OBJECT(window), "vev-keep-above", GINT_TO_POINTER(above ? 1 : 0));
  gtk_window_set_keep_above(window, above);
}

bool keeps_above(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), "vev-keep-above") != nullptr; }

// Asks once more for keep above and the skip hints. Hiding withdraws an X11 window, and window
// managers drop its state then, so a window shown again would lose them. A window that has not
// been realized has no GdkWindow yet, and nothing is sent.
void keep_window_state(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gw) return;
  // On a mapped window each of these is a request to the window manager, which it takes in
  // order after it has dealt with the earlier hide.
  if (keeps_above(window)) gdk_window_set_keep_above(gw, TRUE);
  if (gtk_window_get_skip_taskbar_hint(window)) gdk_window_set_skip_taskbar_hint(gw, TRUE);
  if (gtk_window_get_skip_pager_hint(window)) gdk_window_set_skip_pager_hint(gw, TRUE);
}

namespace {

// Fetches a required string argument. The error for an absent one is passed on as it came; a
// number or other type is refused, not converted to text.
Expected<std::string> string_arg(const Invoke& call, std::string_view name) {
  auto v = call.arg(name);
  if (!v) return Error{v.error()};
  if (!v->is_string()) return Error{call.arg_error(name, "expected a string")};
  return v->get<std::string>();
}

// listen / unlisten / emit / emit_to. The page keeps its own handlers; the native side keeps
// which events each page listens to, so it sends only those and can tell whether a close
// request has a handler that may prevent it.
class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd == "listen" || cmd == "unlisten") {
      auto event = string_arg(call, "event");
      if (!event) {
        call.responder.reject(event.error());
        return true;
      }
      // Listening is recorded under the calling window, and one call serves both commands: the
      // last argument is true for listen and false for unlisten.
      host.page_listen(call.window, *event, cmd == "listen");
      call.responder.resolve(nullptr);
      return true;
    }
    if (cmd == "emit" || cmd == "emit_to") {
      auto event = string_arg(call, "event");
      if (!event) {
        call.responder.reject(event.error());
        return true;
      }
      // The payload is optional: without one the event goes out with JSON null.
      Json payload = call.json() && call.json()->contains("payload") ? (*call.json())["payload"] : Json();
      EventTarget target = EventTarget::all();
      // Without a target, emit_to is refused before anything is sent, so it does not widen into an
      // emit to all windows.
      if (cmd == "emit_to") {
        auto label = string_arg(call, "target");
        if (!label) {
          call.responder.reject(label.error());
          return true;
        }
        target = EventTarget::window(*label);
      }
      host.emit(target, *event, payload, call.window);
      call.responder.resolve(nullptr);
      return true;
    }
    return false;
  }
};

class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    const Identity& id = host.config().identity;
    if (cmd == "version") {
      call.responder.resolve(id.version);
    } else if (cmd == "name") {
      call.responder.resolve(id.product_name);
    } else if (cmd == "identifier") {
      call.responder.resolve(id.identifier);
    } else if (cmd == "shell_version") {
      // These functions report the WebKitGTK library loaded at run time, which may be newer than
      // the headers this was built with.
      call.responder.resolve(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version()));
    } else if (cmd == "bundle_type") {
      call.responder.resolve(nullptr);
    } else if (cmd == "supports_multiple_windows") {
      call.responder.resolve(true);
    } else if (cmd == "collect_garbage" || cmd == "release_memory") {
      // An idle page does not collect, and a Blob's bytes live in the network process until
      // its wrapper object is collected: the page asks for this once it let go of large data
      // (release_memory, which also empties the engine's caches), and while recording
      // (collect_garbage). The page helper in the page's process does the work; the request is
      // only posted there, never waited for.
      if (WebKitWebView* view = host.web_view(call.window)) {
        const char* message = cmd == "collect_garbage" ? "vev-collect" : "vev-release";
        // The new message starts with a floating reference, which the send takes over, so there is
        // nothing to release here.
        webkit_web_view_send_message_to_page(view, webkit_user_message_new(message, nullptr), nullptr, nullptr, nullptr);
      }
      // The answer is the same when the window has no web view and no message was posted.
      call.responder.resolve(nullptr);
    } else if (cmd == "default_window_icon") {
      const Icon& icon = host.config().default_icon;
      Json rgba = Json::array();
      // Each byte becomes a number of its own: at four bytes a pixel, a 32 by 32 icon makes an
      // array of 4096 elements.
      for (auto b : icon.rgba) rgba.push_back(b);
      call.responder.resolve(Json{{"width", icon.width}, {"height", icon.height}, {"rgba", std::move(rgba)}});
    } else {
      return false;
    }
    return true;
  }
};

// Window control for the page. Every command acts on the calling window unless it names
// another by "label". Sizes and positions are logical pixels.
class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    // Checked before any command is looked at. Without it, a label such as 5 would fail the
    // is_string test below and the command would act on the calling window instead.
    if (auto wrong = plugins::wrong_type(call, {{"label", plugins::ArgType::string}})) return reject(call, *wrong);
    std::string label = call.window;
    const Json* j = call.json();
    if (j && j->is_object() && j->contains("label") && (*j)["label"].is_string()) {
      label = (*j)["label"].get<std::string>();
    }
    if (cmd == "first_screen_shown") {
      // Always about the calling window, whatever label the page names.
      host.first_screen_shown(call.window);
      call.responder.resolve(nullptr);
      return true;
    }
    // Handled before the window lookup, so it answers even when the label names a window that does
    // not exist.
    if (cmd == "get_all_windows") {
      call.responder.resolve(host.window_labels());
      return true;
    }
    GtkWindow* w = host.gtk_window(label);
    // This comes before the command name is compared, so with an unknown label even a command this
    // plugin does not have is rejected here instead of returning false.
    if (!w) {
      call.responder.reject("window not found: " + label);
      return true;
    }
    GtkWidget* widget = GTK_WIDGET(w);
    // Null until the window is realized. The state is then zero, so the minimized, maximized and
    // fullscreen questions answer false.
    GdkWindow* gw = gtk_widget_get_window(widget);
    const GdkWindowState state = gw ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0);
    // args may refer to this object, so it needs a name and must live as long. Asking JSON null
    // whether it contains a key gives false, so a body that is not an object fails the argument
    // checks below instead of throwing.
    const Json none;
    const Json& args = j && j->is_object() ? *j : none;
    if (cmd == "show") {
      gtk_widget_show_all(widget);
      call.responder.resolve(nullptr);
    } else if (cmd == "hide") {
      gtk_widget_hide(widget);
      call.responder.resolve(nullptr);
    } else if (cmd == "close") {
      // Goes through the close request, as the title bar's button does.
      GdkEvent* ev = gdk_event_new(GDK_DELETE);
      if (gw) {
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own.
        ev->any.window = GDK_WINDOW(g_object_ref(gw));
        gtk_main_do_event(ev);
      } else {
        // Without a GdkWindow the event cannot be delivered, so the window is destroyed directly
        // and no close handler is asked.
        gtk_widget_destroy(widget);
      }
      gdk_event_free(ev);
      call.responder.resolve(nullptr);
    } else if (cmd == "destroy") {
      // Answered first, since the window may be the caller's own and its page goes with it. Unlike
      // close, this raises no close request that a handler could prevent.
      call.responder.resolve(nullptr);
      gtk_widget_destroy(widget);
    } else if (cmd == "set_focus") {
      // A fresh server time stamp, so the window manager does not take the request for an old
      // one and refuse it as focus stealing.
      guint32 stamp = GDK_CURRENT_TIME;
      // The time is a round trip to the X server and exists for X11 windows alone; elsewhere the
      // stamp stays at GDK_CURRENT_TIME.
      if (gw && GDK_IS_X11_WINDOW(gw)) stamp = gdk_x11_get_server_time(gw);
      gtk_window_present_with_time(w, stamp);
      call.responder.resolve(nullptr);
    } else if (cmd == "unminimize") {
      gtk_window_deiconify(w);
      call.responder.resolve(nullptr);
    } else if (cmd == "is_visible") {
      call.responder.resolve(static_cast<bool>(gtk_widget_get_visible(widget)));
    } else if (cmd == "is_minimized") {
      call.responder.resolve((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    } else if (cmd == "is_maximized") {
      call.responder.resolve((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    } else if (cmd == "is_fullscreen") {
      call.responder.resolve((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    } else if (cmd == "is_focused") {
      call.responder.resolve(static_cast<bool>(gtk_window_is_active(w)));
    } else if (cmd == "is_always_on_top") {
      call.responder.resolve(keeps_above(w));
    } else if (cmd == "set_always_on_top") {
      if (!args.contains("value") || !args["value"].is_boolean()) return reject(call, call.arg_error("value", "expected true or false"));
      set_keep_above(w, args["value"].get<bool>());
      call.responder.resolve(nullptr);
    } else if (cmd == "title") {
      const char* t = gtk_window_get_title(w);
      call.responder.resolve(t ? t : "");
    } else if (cmd == "inner_size" || cmd == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      // Frame extents include the window manager's border and title bar. While the window is not
      // mapped there is no frame to measure, so the outer size equals the inner one.
      if (cmd == "outer_size" && gw && gtk_widget_get_mapped(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        width = frame.width;
        height = frame.height;
      }
      call.responder.resolve(Json{{"width", width}, {"height", height}});
    } else if (cmd == "inner_position" || cmd == "outer_position") {
      int x = 0, y = 0;
      // A mapped window has two positions: the frame's corner for outer_position, and the
      // content's corner on the screen for inner_position. An unmapped one gives GTK's own idea of
      // its position for both.
      if (cmd == "outer_position" && gw && gtk_widget_get_mapped(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        x = frame.x;
        y = frame.y;
      } else if (gw && gtk_widget_get_mapped(widget)) {
        gdk_window_get_origin(gw, &x, &y);
      } else {
        gtk_window_get_position(w, &x, &y);
      }
      call.responder.resolve(Json{{"x", x}, {"y", y}});
    } else if (cmd == "set_size") {
      auto size = dimensions(args, "width", "height");
      if (!size) return reject(call, call.arg_error("width", "expected a positive width and height"));
      // The limits must move before the resize: a window pinned at 300 by 200 and asked for 400 by
      // 250 would otherwise be held at its old size by its own hints.
      if (has_fixed_size(w)) set_fixed_size(w, size->first, size->second);
      gtk_window_resize(w, size->first, size->second);
      call.responder.resolve(nullptr);
    } else if (cmd == "set_position") {
      auto pos = coordinates(args);
      if (!pos) return reject(call, call.arg_error("x", "expected x and y"));
      gtk_window_move(w, pos->first, pos->second);
      call.responder.resolve(nullptr);
    } else if (cmd == "center") {
      GdkRectangle area = monitor_area(widget);
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      // Adding the area's corner keeps the window on its own monitor and clear of panels. For an
      // area at 0,27 of 1920 by 1053 and a window of 800 by 600, x is 0 + 1120 / 2 = 560 and y is
      // 27 + 453 / 2 = 253.
      gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
      call.responder.resolve(nullptr);
    } else if (cmd == "start_dragging") {
      start_drag(w);
      call.responder.resolve(nullptr);
    } else if (cmd == "internal_toggle_maximize") {
      // A fixed window is left as it is, but the page still gets its normal answer.
      if (!has_fixed_size(w)) {
        if (state & GDK_WINDOW_STATE_MAXIMIZED) {
          gtk_window_unmaximize(w);
        } else {
          gtk_window_maximize(w);
        }
      }
      call.responder.resolve(nullptr);
    } else if (cmd == "scale_factor") {
      call.responder.resolve(gtk_widget_get_scale_factor(widget));
    } else if (cmd == "is_decorated") {
      call.responder.resolve(static_cast<bool>(gtk_window_get_decorated(w)));
    } else if (cmd == "is_resizable" || cmd == "is_maximizable") {
      // Both tests are needed, as pinning the size does not change GTK's resizable flag.
      call.responder.resolve(!has_fixed_size(w) && gtk_window_get_resizable(w));
    } else if (cmd == "is_closable" || cmd == "is_minimizable") {
      call.responder.resolve(true);
    } else if (cmd == "is_enabled") {
      call.responder.resolve(static_cast<bool>(gtk_widget_is_sensitive(widget)));
    } else if (cmd == "cursor_position") {
      int x = 0, y = 0;
      pointer_position(gtk_widget_get_display(widget), x, y);
      call.responder.resolve(Json{{"x", x}, {"y", y}});
    } else if (cmd == "current_monitor" || cmd == "primary_monitor") {
      GdkDisplay* display = gtk_widget_get_display(widget);
      // A window without a GdkWindow is on no monitor yet, so the primary one is used for it. A
      // display may name no primary monitor, hence the step to the first in the list; with no
      // monitor at all the answer is null.
      GdkMonitor* m = cmd == "primary_monitor" || !gw ? gdk_display_get_primary_monitor(display)
                                                      : gdk_display_get_monitor_at_window(display, gw);
      if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
      call.responder.resolve(m ? monitor_json(m) : Json());
    } else if (cmd == "available_monitors") {
      GdkDisplay* display = gtk_widget_get_display(widget);
      Json list = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      call.responder.resolve(list);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Returns true because a rejected command has still been handled, which lets callers reject and
  // leave in one statement.
  static bool reject(Invoke& call, const std::string& text) {
    call.responder.reject(text);
    return true;
  }

  // Reads a size in logical pixels and rounds it to the nearest whole one: 300.5 gives 301 and
  // 799.4 gives 799. Empty when a key is absent, is not a number or lies outside 1 to 32767.
  static std::optional<std::pair<int, int>> dimensions(const Json& a, const char* wk, const char* hk) {
    if (!a.contains(wk) || !a.contains(hk) || !a[wk].is_number() || !a[hk].is_number()) return std::nullopt;
    const double wd = a[wk].get<double>(), hd = a[hk].get<double>();
    // Tested before the conversion, because turning a double that does not fit into an int is
    // undefined. Written as a negated test so that a NaN would be refused as well.
    if (!(wd >= 1 && hd >= 1 && wd <= 32767 && hd <= 32767)) return std::nullopt;
    return std::pair{static_cast<int>(wd + 0.5), static_cast<int>(hd + 0.5)};
  }

  // Negative values are allowed, as a monitor may lie left of or above the origin. Fractions are
  // cut towards zero, not rounded as sizes are: 10.7 gives 10 and -10.7 gives -10.
  static std::optional<std::pair<int, int>> coordinates(const Json& a) {
    if (!a.contains("x") || !a.contains("y") || !a["x"].is_number() || !a["y"].is_number()) return std::nullopt;
    const double x = a["x"].get<double>(), y = a["y"].get<double>();
    if (!(x > -32768 && x < 32768 && y > -32768 && y < 32768)) return std::nullopt;
    return std::pair{static_cast<int>(x), static_cast<int>(y)};
  }

  static GdkDevice* pointer(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
  }

  // Leaves x and y untouched when the seat or its pointer is absent, so callers set them to zero
  // first.
  static void pointer_position(GdkDisplay* display, int& x, int& y) {
    if (GdkDevice* p = pointer(display)) gdk_device_get_position(p, nullptr, &x, &y);
  }

  // The page asks on a primary-button press; the window manager then moves the window with
  // the pointer until the button is released.
  static void start_drag(GtkWindow* w) {
    int x = 0, y = 0;
    // The position is read afresh here in screen coordinates, which is what the move request
    // expects, so the page need not send any.
    pointer_position(gtk_widget_get_display(GTK_WIDGET(w)), x, y);
    gtk_window_begin_move_drag(w, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  }

  // Finds the part of the window's monitor that panels leave free, falling back to the primary
  // monitor and then the first. The rectangle stays all zero when the display has no monitor.
  static GdkRectangle monitor_area(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gw = gtk_widget_get_window(widget);
    GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (m) gdk_monitor_get_workarea(m, &area);
    return area;
  }

  // position and size describe the whole monitor and workArea the part without panels, in logical
  // pixels; scaleFactor gives the device pixels for each. A monitor without a model gets an empty
  // name, not null.
  static Json monitor_json(GdkMonitor* m) {
    GdkRectangle geo, work;
    gdk_monitor_get_geometry(m, &geo);
    gdk_monitor_get_workarea(m, &work);
    const char* model = gdk_monitor_get_model(m);
    auto rect = [](const GdkRectangle& r) {
      return Json{{"position", {{"x", r.x}, {"y", r.y}}}, {"size", {{"width", r.width}, {"height", r.height}}}};
    };
    return Json{{"name", model ? model : ""},
                {"position", {{"x", geo.x}, {"y", geo.y}}},
                {"size", {{"width", geo.width}, {"height", geo.height}}},
                {"workArea", rect(work)},
                {"scaleFactor", gdk_monitor_get_scale_factor(m)}};
  }
};

}  // namespace

// Builds new plugin objects on each call and hands their ownership to the caller. The first three
// are the classes above; the others come from factory functions in the plugins namespace.
std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(std::make_unique<WindowPlugin>());
  out.push_back(plugins::path());
  out.push_back(plugins::resources());
  out.push_back(plugins::image());
  out.push_back(plugins::menu());
  out.push_back(plugins::tray());
  return out;
}

}  // namespace shell
