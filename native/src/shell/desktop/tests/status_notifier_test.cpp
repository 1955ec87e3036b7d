// The tray icon's D-Bus server against a fake StatusNotifierWatcher on a private session bus:
// registration, the properties and menu layout a panel reads, clicks on the icon and on menu
// items, and a watcher that is missing or restarts. No display needed.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "shell/desktop/status_notifier.h"
#include "test_support/ci.h"

namespace {

using shell::desktop::StatusNotifierItem;
using shell::desktop::TrayImage;
using shell::desktop::TrayMenu;
using shell::desktop::TrayMenuItem;

// Runs the default main context until `done` holds, and returns false when time runs out. The
// condition is looked at first, so one that already holds passes without an iteration.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Does not block, so the deadline is checked even when nothing arrives on the bus.
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// Opens a connection of its own and not the process-wide shared one, so the app and the panel are
// two peers with different unique names. The caller owns the reference; on failure the test is
// marked as failed and the result is null.
GDBusConnection* connect(GTestDBus* bus) {
  GError* err = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  EXPECT_TRUE(c) << (err ? err->message : "");
  if (err) g_error_free(err);
  return c;
}

// A menu of these items, numbered for the bus as the page's menus are.
std::shared_ptr<TrayMenu> menu_of(std::initializer_list<TrayMenuItem> items) {
  // The ids follow the order of the list, so the tests can address the items as 1, 2, 3. Each item
  // is copied first because the elements of an initializer_list are const.
  auto menu = std::make_shared<TrayMenu>();
  for (TrayMenuItem i : items) {
    i.dbus_id = menu->next_dbus_id();
    menu->items.push_back(i);
  }
  return menu;
}

// A panel's watcher: owns the well-known name and records what registers with it.
class FakeWatcher {
 public:
  // Exports the object before asking for the name, so that whoever sees the name appear can call
  // it at once. Both registrations hold a plain pointer to this object, which must stay in place
  // until its destructor has undone them.
  explicit FakeWatcher(GDBusConnection* bus) : bus_(bus) {
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
        "<arg type='s' name='service' direction='in'/></method></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeWatcher::on_call, nullptr, nullptr, {}};
    reg_ = g_dbus_connection_register_object(bus_, StatusNotifierItem::kWatcherPath, node->interfaces[0], &vtable, this,
                                             nullptr, nullptr);
    // The registration keeps its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    // Taking the name is asynchronous: the callback that sets owned_ comes from the main context,
    // so the constructor spins until then and a test can rely on the watcher being there.
    owner_ = g_bus_own_name_on_connection(bus_, StatusNotifierItem::kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                          [](GDBusConnection*, const gchar*, gpointer self) {
                                            static_cast<FakeWatcher*>(self)->owned_ = true;
                                          },
                                          nullptr, this, nullptr);
    EXPECT_TRUE(spin_until([&] { return owned_; }));
  }
  // Gives up the name, which is how an item notices that the watcher has gone, and then the
  // object. It uses bus_, so the connection has to outlive the watcher.
  ~FakeWatcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, reg_);
  }

  std::vector<std::string> registered;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self) {
    // "&s" lends a pointer into params without copying; emplace_back makes the copy that outlives
    // the call.
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    static_cast<FakeWatcher*>(self)->registered.emplace_back(service);
    // A null value is an empty reply. It still has to be sent, or the item's call would stay open
    // until it timed out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GDBusConnection* bus_;
  guint reg_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

// Gives each test a private bus daemon with two connections, app_ for the item and panel_ for the
// desktop's side. Both are served by the one main context of the test thread, so whichever side
// waits has to keep that context turning.
class StatusNotifier : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    g_free(daemon);
    if (!daemon) VEV_SKIP_UNLESS_CI("dbus-daemon is not installed");
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    app_ = connect(bus_);
    panel_ = connect(bus_);
  }
  void TearDown() override {
    // TearDown also runs after SetUp has skipped the test, and then there is no bus and no
    // connection to release.
    if (!bus_) return;
    g_object_unref(app_);
    g_object_unref(panel_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Starts an item and waits for the outcome: empty when it started.
  std::string start(const std::shared_ptr<StatusNotifierItem>& item) {
    // An optional, because the empty text already means success and could not also stand for "no
    // answer yet".
    std::optional<std::string> result;
    item->start([&](std::string error) { result = std::move(error); });
    EXPECT_TRUE(spin_until([&] { return result.has_value(); }));
    return result.value_or("no answer");
  }

  // A call from the panel's side, waited for without blocking the item's side.
  GVariant* call(const StatusNotifierItem& item, const std::string& path, const char* iface, const char* method,
                 GVariant* params, std::string* error = nullptr) {
    // Lives on this stack frame while the callback writes to it. The call gives up after 5 seconds
    // and spin_until only after 10, so the callback has run before the frame goes.
    struct Out {
      bool done = false;
      GVariant* value = nullptr;
      std::string error;
    } out;
    // The item answers on this same thread, so a synchronous call would keep it from replying and
    // would just time out.
    g_dbus_connection_call(
        panel_, item.bus_name().c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          auto* o = static_cast<Out*>(p);
          GError* err = nullptr;
          o->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
          if (err) {
            o->error = shell::desktop::dbus_error_text(err);
            g_error_free(err);
          }
          o->done = true;
        },
        &out);
    EXPECT_TRUE(spin_until([&] { return out.done; }));
    if (error) *error = out.error;
    // The caller owns the reply and must unref it. It is null when the call failed, with the text
    // in `error` if one was asked for.
    return out.value;
  }

  // Get wraps the value in a variant inside a tuple; this unpacks both and returns a reference
  // that the caller must unref, or null if the call failed.
  GVariant* property(const StatusNotifierItem& item, const char* name) {
    GVariant* v = call(item, item.item_path(), "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!v) return nullptr;
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    g_variant_unref(v);
    return inner;
  }

  GTestDBus* bus_ = nullptr;
  GDBusConnection* app_ = nullptr;
  GDBusConnection* panel_ = nullptr;
};

// The bus runs but nobody owns the watcher's name, and start must report that through `done` and
// not wait for a panel to turn up.
TEST_F(StatusNotifier, FailsWithAClearTextWhenNoWatcherAnswers) {
  auto item = std::make_shared<StatusNotifierItem>(app_, 1);
  const std::string error = start(item);
  EXPECT_NE(error.find("could not create the tray icon: no StatusNotifierWatcher answers"), std::string::npos) << error;
}

TEST_F(StatusNotifier, RegistersAndShowsItsPropertiesIconAndMenu) {
  FakeWatcher watcher(panel_);
  auto item = std::make_shared<StatusNotifierItem>(app_, 1);
  item->id = "main-tray";
  item->title = "Recorder";
  item->tooltip = "Idle";
  // One red pixel, half transparent: ARGB on the bus.
  item->icon = std::make_shared<TrayImage>(TrayImage{1, 1, {0xFF, 0x00, 0x00, 0x80}});
  auto menu = menu_of({{"show", "normal", "Show_me"}, {"", "separator", ""}, {"mute", "check", "Mute"}});
  item->set_menu(menu);
  ASSERT_EQ(start(item), "");
  ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
  // The icon with serial 1 registers by its bus name, and it must do so once only.
  EXPECT_EQ(watcher.registered, std::vector<std::string>{item->bus_name()});

  GVariant* id = property(*item, "Id");
  ASSERT_TRUE(id);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "main-tray");
  g_variant_unref(id);
  GVariant* pix = property(*item, "IconPixmap");
  ASSERT_TRUE(pix);
  gchar* text = g_variant_print(pix, FALSE);
  // Width, height, then the bytes: ff 00 00 80 in RGBA becomes 80 ff 00 00. Alpha moves to the
  // front, and red stays at ff, not multiplied by the alpha.
  EXPECT_STREQ(text, "[(1, 1, [0x80, 0xff, 0x00, 0x00])]");
  g_free(text);
  g_variant_unref(pix);
  GVariant* path = property(*item, "Menu");
  ASSERT_TRUE(path);
  // A panel finds the menu only through this property, so it has to name the very path at which
  // the menu is exported.
  EXPECT_EQ(std::string(g_variant_get_string(path, nullptr)), item->menu_path());
  g_variant_unref(path);

  // Parent 0 is the root of the menu, -1 asks for all levels below it, and an empty list of names
  // asks for every property.
  GVariant* layout = call(*item, item->menu_path(), "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout);
  text = g_variant_print(layout, FALSE);
  const std::string printed = text;
  g_free(text);
  g_variant_unref(layout);
  EXPECT_NE(printed.find("'label': <'Show__me'>"), std::string::npos) << printed;  // "_" would mark a mnemonic
  EXPECT_NE(printed.find("'type': <'separator'>"), std::string::npos) << printed;
  EXPECT_NE(printed.find("'toggle-type': <'checkmark'>"), std::string::npos) << printed;
}

TEST_F(StatusNotifier, ClicksOnTheIconAndOnEnabledItemsReachTheirHandlers) {
  FakeWatcher watcher(panel_);
  auto item = std::make_shared<StatusNotifierItem>(app_, 1);
  std::vector<std::string> icon_clicks;
  item->on_click = [&](const char* button, int x, int y) {
    icon_clicks.push_back(std::string(button) + "@" + std::to_string(x) + "," + std::to_string(y));
  };
  // The fourth value switches "off" off, so its click must not reach the handler.
  auto menu = menu_of({{"quit", "normal", "Quit"}, {"off", "normal", "Off", false}, {"mute", "check", "Mute"}});
  std::vector<std::string> item_clicks;
  menu->on_click = [&](const std::string& id) { item_clicks.push_back(id); };
  item->set_menu(menu);
  ASSERT_EQ(start(item), "");

  // The three methods stand for the left, right and middle button in this order, and each carries
  // the place of the click, here 3,4.
  for (const char* m : {"Activate", "ContextMenu", "SecondaryActivate"}) {
    GVariant* r = call(*item, item->item_path(), "org.kde.StatusNotifierItem", m, g_variant_new("(ii)", 3, 4));
    if (r) g_variant_unref(r);
  }
  // The reply to a call does not by itself show that the handler has run, so the test waits for
  // the count before it compares the texts.
  EXPECT_TRUE(spin_until([&] { return icon_clicks.size() == 3; }));
  EXPECT_EQ(icon_clicks, (std::vector<std::string>{"Left@3,4", "Right@3,4", "Middle@3,4"}));

  // The arguments are the item's number on the bus, the kind of event, its data and a time stamp.
  // The handler gets the item's text id instead, "quit" for number 1.
  auto event = [&](std::int32_t dbus_id) {
    GVariant* r = call(*item, item->menu_path(), "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", dbus_id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
  };
  event(1);
  event(2);  // disabled: nothing
  event(3);  // the check item toggles, then reports
  event(99);  // no such item: nothing
  EXPECT_EQ(item_clicks, (std::vector<std::string>{"quit", "mute"}));
  EXPECT_TRUE(menu->items[2].checked);
}

TEST_F(StatusNotifier, RegistersAgainWhenThePanelRestartsAndLeavesTheBusWhenGone) {
  auto watcher = std::make_unique<FakeWatcher>(panel_);
  auto item = std::make_shared<StatusNotifierItem>(app_, 2);
  ASSERT_EQ(start(item), "");
  EXPECT_EQ(watcher->registered, std::vector<std::string>{item->item_path()});  // a second icon registers by path
  // The panel restarts: a new process, so a new connection, takes the name.
  watcher.reset();
  // The item remembers its watcher by unique bus name, and a new connection has a new one. That
  // makes this a different watcher, with which the item has to register again by itself, without
  // another start().
  GDBusConnection* restarted = connect(bus_);
  watcher = std::make_unique<FakeWatcher>(restarted);
  EXPECT_TRUE(spin_until([&] { return !watcher->registered.empty(); }));
  EXPECT_EQ(watcher->registered, std::vector<std::string>{item->item_path()});
  // The watcher goes before its connection, because its destructor still uses it.
  watcher.reset();
  g_object_unref(restarted);

  // A copy, since bus_name() returns a reference into the item that the next line destroys.
  const std::string name = item->bus_name();
  item.reset();
  GVariant* has = nullptr;
  // The name may be released a little after the item is gone, so the test asks again until it is
  // free. A synchronous call works here because the bus daemon answers, not this thread.
  ASSERT_TRUE(spin_until([&] {
    // Lets go of the previous answer before it is overwritten; the last one is released after the
    // loop.
    if (has) g_variant_unref(has);
    has = g_dbus_connection_call_sync(panel_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", g_variant_new("(s)", name.c_str()), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    // Starts as TRUE, so a call that failed counts as "still owned" and is tried again, and can't
    // pass for a released name.
    gboolean owned = TRUE;
    if (has) g_variant_get(has, "(b)", &owned);
    return !owned;
  }));
  if (has) g_variant_unref(has);
}

}  // namespace
