// Window control for the page. Every command acts on the calling window unless it names
// another by "label". Sizes and positions are logical pixels.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "shell/plugins/support.h"
#include "shell/windows/core_plugins.h"
#include "shell/windows/window_state.h"

namespace shell {
namespace {

// One call on one window, as its command sees it.
struct WindowCall {
  // The struct only borrows: its references point into handle's arguments and locals, so a command
  // must not keep it after it returns.
  Invoke& call;
  const std::string& cmd;
  GtkWindow* w;
  GtkWidget* widget;
  GdkWindow* gw;  // nullptr until the window is realised
  // Read once before the command runs, and 0 while there is no GdkWindow, so the minimized,
  // maximized and fullscreen questions then answer false.
  GdkWindowState state;
  const Json& args;
};

// Returns void, so a command can reject and leave in one return statement.
void reject(Invoke& call, const std::string& text) { call.responder.reject(text); }

// Reads two numbers from 1 to 32767 and rounds them to the nearest pixel: 800.5 gives 801 and
// 799.4 gives 799. A missing key, another type or a value out of range gives nullopt.
std::optional<std::pair<int, int>> dimensions(const Json& a, const char* wk, const char* hk) {
  if (!a.contains(wk) || !a.contains(hk) || !a[wk].is_number() || !a[hk].is_number()) return std::nullopt;
  const double wd = a[wk].get<double>(), hd = a[hk].get<double>();
  // Written as a negated "all in range" so that NaN, which fails each comparison, is refused too.
  // It must come before the casts, since converting an out-of-range double to int is undefined.
  if (!(wd >= 1 && hd >= 1 && wd <= 32767 && hd <= 32767)) return std::nullopt;
  return std::pair{static_cast<int>(wd + 0.5), static_cast<int>(hd + 0.5)};
}

// Negative values are valid, as a window may lie partly off the screen's left or top edge.
// Fractions are cut towards zero, not rounded: -10.7 gives -10.
std::optional<std::pair<int, int>> coordinates(const Json& a) {
  if (!a.contains("x") || !a.contains("y") || !a["x"].is_number() || !a["y"].is_number()) return std::nullopt;
  const double x = a["x"].get<double>(), y = a["y"].get<double>();
  if (!(x > -32768 && x < 32768 && y > -32768 && y < 32768)) return std::nullopt;
  return std::pair{static_cast<int>(x), static_cast<int>(y)};
}

GdkDevice* pointer(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Leaves x and y as they were when the display has no seat or pointer, so callers set them first.
void pointer_position(GdkDisplay* display, int& x, int& y) {
  if (GdkDevice* p = pointer(display)) gdk_device_get_position(p, nullptr, &x, &y);
}

// Tries the window's own monitor, or the primary one before the window is realised, then the first
// in the list. With no monitor the area is all zeros.
GdkRectangle monitor_area(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gw = gtk_widget_get_window(widget);
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
  // GDK may report no primary monitor even when some are connected.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (m) gdk_monitor_get_workarea(m, &area);
  return area;
}

// The geometry is the whole monitor, the work area what panels and docks leave free. GDK gives
// both in logical pixels, so a 3840 pixel wide monitor at scale factor 2 is reported as 1920 wide.
Json monitor_json(GdkMonitor* m) {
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

// ---- commands that need no window ----

// Always about the calling window, whatever label the page names.
void first_screen_shown(Invoke& call, ShellHost& host) {
  host.first_screen_shown(call.window);
  call.responder.resolve(nullptr);
}

void all_windows(Invoke& call, ShellHost& host) { call.responder.resolve(host.window_labels()); }

// ---- showing, hiding, closing ----

void show_window(WindowCall& c) {
  // Shows the child widgets as well, not just the window around them.
  gtk_widget_show_all(c.widget);
  c.call.responder.resolve(nullptr);
}

void hide_window(WindowCall& c) {
  gtk_widget_hide(c.widget);
  c.call.responder.resolve(nullptr);
}

// Goes through the close request, as the title bar's button does.
void close_window(WindowCall& c) {
  GdkEvent* ev = gdk_event_new(GDK_DELETE);
  if (c.gw) {
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    ev->any.window = GDK_WINDOW(g_object_ref(c.gw));
    // Runs the delete handlers before it returns. GTK destroys the window unless a handler returns
    // TRUE, so the window's pointers may be dead from here on.
    gtk_main_do_event(ev);
  } else {
    // Without a GdkWindow there is nothing to address the event to, so no delete handler is asked.
    gtk_widget_destroy(c.widget);
  }
  gdk_event_free(ev);
  c.call.responder.resolve(nullptr);
}

// Skips the close request, so the page cannot prevent it. The answer goes first because destroying
// the window also ends its page.
void destroy_window(WindowCall& c) {
  c.call.responder.resolve(nullptr);
  gtk_widget_destroy(c.widget);
}

// A fresh server time stamp, so the window manager does not take the request for an old one and
// refuse it as focus stealing.
void set_focus(WindowCall& c) {
  guint32 stamp = GDK_CURRENT_TIME;
  // The time stamp call exists for X11 windows only; other backends keep GDK_CURRENT_TIME.
  if (c.gw && GDK_IS_X11_WINDOW(c.gw)) stamp = gdk_x11_get_server_time(c.gw);
  gtk_window_present_with_time(c.w, stamp);
  c.call.responder.resolve(nullptr);
}

// The answer means that the request was made; the window manager restores the window later.
void unminimize(WindowCall& c) {
  gtk_window_deiconify(c.w);
  c.call.responder.resolve(nullptr);
}

// ---- state ----

void is_visible(WindowCall& c) { c.call.responder.resolve(static_cast<bool>(gtk_widget_get_visible(c.widget))); }
void is_minimized(WindowCall& c) { c.call.responder.resolve((c.state & GDK_WINDOW_STATE_ICONIFIED) != 0); }
void is_maximized(WindowCall& c) { c.call.responder.resolve((c.state & GDK_WINDOW_STATE_MAXIMIZED) != 0); }
void is_fullscreen(WindowCall& c) { c.call.responder.resolve((c.state & GDK_WINDOW_STATE_FULLSCREEN) != 0); }
void is_focused(WindowCall& c) { c.call.responder.resolve(static_cast<bool>(gtk_window_is_active(c.w))); }
// Answers from what set_keep_above stored, not from what the window manager reports.
void is_always_on_top(WindowCall& c) { c.call.responder.resolve(keeps_above(c.w)); }
void is_decorated(WindowCall& c) { c.call.responder.resolve(static_cast<bool>(gtk_window_get_decorated(c.w))); }
// Both tests are needed: set_fixed_size works through size hints and leaves GTK's own resizable
// flag as it was.
void is_resizable(WindowCall& c) { c.call.responder.resolve(!has_fixed_size(c.w) && gtk_window_get_resizable(c.w)); }
void is_always_true(WindowCall& c) { c.call.responder.resolve(true); }  // closable, minimizable
void is_enabled(WindowCall& c) { c.call.responder.resolve(static_cast<bool>(gtk_widget_is_sensitive(c.widget))); }
void scale_factor(WindowCall& c) { c.call.responder.resolve(gtk_widget_get_scale_factor(c.widget)); }

void title(WindowCall& c) {
  const char* t = gtk_window_get_title(c.w);
  // GTK gives a null title when none was set; the page gets an empty string.
  c.call.responder.resolve(t ? t : "");
}

void set_always_on_top(WindowCall& c) {
  if (!c.args.contains("value") || !c.args["value"].is_boolean()) {
    return reject(c.call, c.call.arg_error("value", "expected true or false"));
  }
  // Goes through set_keep_above so that the choice is remembered, both for is_always_on_top and
  // for when the window is mapped again.
  set_keep_above(c.w, c.args["value"].get<bool>());
  c.call.responder.resolve(nullptr);
}

void toggle_maximize(WindowCall& c) {
  // A window of fixed size is left alone, yet the call still succeeds.
  if (!has_fixed_size(c.w)) {
    if (c.state & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(c.w);
    } else {
      gtk_window_maximize(c.w);
    }
  }
  c.call.responder.resolve(nullptr);
}

// ---- size and position ----

// inner_size, outer_size (with the frame, once the window is mapped).
void window_size(WindowCall& c) {
  int width = 0, height = 0;
  gtk_window_get_size(c.w, &width, &height);
  // Before mapping, both commands give the size without the frame. Afterwards an 800 by 600 window
  // under a 30 pixel title bar has an outer size of 800 by 630.
  if (c.cmd == "outer_size" && c.gw && gtk_widget_get_mapped(c.widget)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(c.gw, &frame);
    width = frame.width;
    height = frame.height;
  }
  c.call.responder.resolve(Json{{"width", width}, {"height", height}});
}

// inner_position, outer_position (of the frame, once the window is mapped).
void window_position(WindowCall& c) {
  int x = 0, y = 0;
  if (c.cmd == "outer_position" && c.gw && gtk_widget_get_mapped(c.widget)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(c.gw, &frame);
    x = frame.x;
    y = frame.y;
  } else if (c.gw && gtk_widget_get_mapped(c.widget)) {
    // The content's top left corner on the screen, inside the frame.
    gdk_window_get_origin(c.gw, &x, &y);
  } else {
    gtk_window_get_position(c.w, &x, &y);
  }
  c.call.responder.resolve(Json{{"x", x}, {"y", y}});
}

void set_size(WindowCall& c) {
  auto size = dimensions(c.args, "width", "height");
  if (!size) return reject(c.call, c.call.arg_error("width", "expected a positive width and height"));
  // The hints must change before the resize, which would otherwise be held to the old size: a
  // window fixed at 400 by 300 would stay so when asked for 500 by 400.
  if (has_fixed_size(c.w)) set_fixed_size(c.w, size->first, size->second);
  gtk_window_resize(c.w, size->first, size->second);
  c.call.responder.resolve(nullptr);
}

void set_position(WindowCall& c) {
  auto pos = coordinates(c.args);
  if (!pos) return reject(c.call, c.call.arg_error("x", "expected x and y"));
  gtk_window_move(c.w, pos->first, pos->second);
  c.call.responder.resolve(nullptr);
}

// Adds the work area's origin so that the window stays on its own monitor. For an area of 1920 by
// 1040 at (0, 40) and a window of 800 by 600, x is 0 + 1120 / 2 = 560 and y is 40 + 440 / 2 = 260.
void center(WindowCall& c) {
  GdkRectangle area = monitor_area(c.widget);
  int width = 0, height = 0;
  gtk_window_get_size(c.w, &width, &height);
  gtk_window_move(c.w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  c.call.responder.resolve(nullptr);
}

// The page asks on a primary-button press; the window manager then moves the window with the
// pointer until the button is released.
void start_dragging(WindowCall& c) {
  int x = 0, y = 0;
  // The drag must start from screen coordinates, and the call brings none, so the pointer is asked
  // where it is now.
  pointer_position(gtk_widget_get_display(c.widget), x, y);
  gtk_window_begin_move_drag(c.w, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  c.call.responder.resolve(nullptr);
}

// ---- the pointer and the monitors ----

void cursor_position(WindowCall& c) {
  int x = 0, y = 0;
  pointer_position(gtk_widget_get_display(c.widget), x, y);
  c.call.responder.resolve(Json{{"x", x}, {"y", y}});
}

// current_monitor (the window's), primary_monitor.
void monitor(WindowCall& c) {
  GdkDisplay* display = gtk_widget_get_display(c.widget);
  // A window that is not yet realised is on no monitor, so current_monitor then means the primary
  // one.
  GdkMonitor* m = c.cmd == "primary_monitor" || !c.gw ? gdk_display_get_primary_monitor(display)
                                                      : gdk_display_get_monitor_at_window(display, c.gw);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  // With no monitor at all the page gets an empty value, not an error.
  c.call.responder.resolve(m ? monitor_json(m) : Json());
}

void available_monitors(WindowCall& c) {
  GdkDisplay* display = gtk_widget_get_display(c.widget);
  Json list = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  c.call.responder.resolve(list);
}

// Searched before the label is resolved, so these answer even when the label names no window.
constexpr std::pair<std::string_view, void (*)(Invoke&, ShellHost&)> kAppWide[] = {
    {"first_screen_shown", first_screen_shown},
    {"get_all_windows", all_windows},
};

// Where two names share a function that must tell them apart, it reads cmd. is_maximizable shares
// is_resizable because toggle_maximize refuses windows of fixed size.
constexpr std::pair<std::string_view, void (*)(WindowCall&)> kOnWindow[] = {
    {"show", show_window},
    {"hide", hide_window},
    {"close", close_window},
    {"destroy", destroy_window},
    {"set_focus", set_focus},
    {"unminimize", unminimize},
    {"is_visible", is_visible},
    {"is_minimized", is_minimized},
    {"is_maximized", is_maximized},
    {"is_fullscreen", is_fullscreen},
    {"is_focused", is_focused},
    {"is_always_on_top", is_always_on_top},
    {"set_always_on_top", set_always_on_top},
    {"title", title},
    {"inner_size", window_size},
    {"outer_size", window_size},
    {"inner_position", window_position},
    {"outer_position", window_position},
    {"set_size", set_size},
    {"set_position", set_position},
    {"center", center},
    {"start_dragging", start_dragging},
    {"internal_toggle_maximize", toggle_maximize},
    {"scale_factor", scale_factor},
    {"is_decorated", is_decorated},
    {"is_resizable", is_resizable},
    {"is_maximizable", is_resizable},
    {"is_closable", is_always_true},
    {"is_minimizable", is_always_true},
    {"is_enabled", is_enabled},
    {"cursor_position", cursor_position},
    {"current_monitor", monitor},
    {"primary_monitor", monitor},
    {"available_monitors", available_monitors},
};

// A template because the two tables hold different function types. Gives nullptr for an unknown
// name.
template <class Table>
auto find_command(const Table& table, std::string_view cmd) {
  const auto it = std::find_if(std::begin(table), std::end(table), [cmd](const auto& entry) { return entry.first == cmd; });
  return it == std::end(table) ? nullptr : it->second;
}

class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  // True means the call was answered, a rejection included; false leaves an unknown command
  // unanswered for the caller to deal with.
  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    // Without this check a label such as 5 would be passed over below, and a close or destroy
    // would hit the calling window instead.
    if (auto wrong = plugins::wrong_type(call, {{"label", plugins::ArgType::string}})) {
      reject(call, *wrong);
      return true;
    }
    if (auto command = find_command(kAppWide, cmd)) {
      command(call, host);
      return true;
    }
    std::string label = call.window;
    const Json* j = call.json();
    if (j && j->is_object() && j->contains("label") && (*j)["label"].is_string()) {
      label = (*j)["label"].get<std::string>();
    }
    GtkWindow* w = host.gtk_window(label);
    if (!w) {
      reject(call, "window not found: " + label);
      return true;
    }
    auto command = find_command(kOnWindow, cmd);
    if (!command) return false;
    GtkWidget* widget = GTK_WIDGET(w);
    GdkWindow* gw = gtk_widget_get_window(widget);
    // Stands in when the call has no JSON object. It must outlive c, which keeps a reference to
    // it.
    const Json none;
    WindowCall c{call, cmd, w, widget, gw, gw ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0),
                 j && j->is_object() ? *j : none};
    // The command may destroy the window, so w, widget and gw must not be used after this.
    command(c);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace shell
