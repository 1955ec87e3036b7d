// The rules between a page call and its answer, and between the native side and a page that
// stops reading: no handler's exception leaves dispatch, and what waits for a page is bounded
// without ever ending system audio over a short stall or losing the newest recorder state.
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support/plugin_host.h"
#include "shell/core/dispatch.h"
#include "shell/core/ipc.h"
#include "shell/core/outbox.h"

namespace {

using shell::Json;
using testing_support::AnswerRecorder;

// Reads its arguments the careless way, or throws outright.
class CarelessPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "careless"; }
  bool handle(const std::string& cmd, shell::Invoke& call, shell::ShellHost&) override {
    if (cmd == "get_by_id") {
      // Nothing is checked before the read: an "id" of 5 makes get<std::string>() throw a JSON
      // type error, so no answer is given here and dispatch has to turn the exception into one.
      call.responder.resolve((*call.json())["id"].get<std::string>());
    } else if (cmd == "runtime") {
      throw std::runtime_error("the disk is gone");
    } else if (cmd == "odd") {
      // An int does not derive from std::exception, so it has no what() to quote; the expected
      // text for this command ends at "failed", with no reason after it.
      throw 42;
    } else if (cmd == "answer_then_throw") {
      // The call already has its answer when the throw follows, so the page must see "first" and
      // no second answer.
      call.responder.resolve("first");
      throw std::runtime_error("late");
    } else {
      // Tells the dispatcher that the plugin has no such command, which the page gets as "not
      // found".
      return false;
    }
    return true;
  }
};

// One row of the table: the call as a page in `window` makes it, then the answer it must get. `ok`
// is true for a resolved call, false for a rejected one.
struct Call {
  std::string command;
  Json args;
  std::string window;
  bool ok;
  std::string text;  // a part of the answer
};

TEST(Dispatch, EveryThrowBecomesARejectedCallWithAClearText) {
  testing_support::FakeHost host;
  shell::Permissions grants;
  // "nope" is granted although the plugin lacks it, so its row gets past the grant check and ends
  // in "not found". The grants name just "main", which is why the same get_by_id call from
  // "floater" is refused.
  grants.grant({"main"}, shell::plugin_commands("careless", {"get_by_id", "runtime", "odd", "answer_then_throw", "nope"}));
  CarelessPlugin plugin;
  // Stands in for the app's own commands, which are expected to reach it without a grant. The two
  // throws must read differently: out_of_range gives "failed: no such index", while the JSON type
  // error from reading "five" as an int gives "invalid arguments". Returning false leads to "not
  // found".
  shell::Dispatcher dispatcher(grants, {&plugin}, [](shell::Invoke& call, const shell::AppHandle&) {
    if (call.command == "app_command") throw std::out_of_range("no such index");
    if (call.command == "typed") (void)(*call.json())["n"].get<int>();
    return false;
  });
  const std::vector<Call> table = {
      {"plugin:careless|get_by_id", {{"id", "tray"}}, "main", true, "tray"},
      {"plugin:careless|get_by_id", {{"id", 5}}, "main", false,
       "invalid arguments for command `plugin:careless|get_by_id`: [json.exception.type_error.302] type must be string"},
      {"plugin:careless|get_by_id", Json::array(), "main", false, "the arguments are not a JSON object"},
      {"plugin:careless|runtime", Json::object(), "main", false, "command `plugin:careless|runtime` failed: the disk is gone"},
      {"plugin:careless|odd", Json::object(), "main", false, "command `plugin:careless|odd` failed"},
      {"plugin:careless|answer_then_throw", Json::object(), "main", true, "first"},
      {"plugin:careless|get_by_id", {{"id", "tray"}}, "floater", false, "not allowed on window \"floater\""},
      {"plugin:careless|nope", Json::object(), "main", false, "command plugin:careless|nope not found"},
      {"plugin:careless", Json::object(), "main", false, "command plugin:careless not found"},
      {"app_command", Json::object(), "main", false, "command `app_command` failed: no such index"},
      {"typed", {{"n", "five"}}, "main", false, "invalid arguments for command `typed`"},
      {"unknown_command", Json::object(), "main", false, "command unknown_command not found"},
  };
  for (const auto& c : table) {
    // A fresh recorder for each row, so that the count at the end covers this call alone.
    auto rec = std::make_shared<AnswerRecorder>();
    shell::Invoke call;
    call.command = c.command;
    call.window = c.window;
    call.body = c.args;
    call.responder = shell::Responder(rec, c.command);
    dispatcher.dispatch(call, host);
    auto answer = rec->peek();
    // ASSERT rather than EXPECT, because the checks below dereference the answer.
    ASSERT_TRUE(answer) << c.command << " was not answered";
    EXPECT_EQ(answer->ok, c.ok) << c.command << " " << c.args.dump();
    EXPECT_NE(answer->json().get<std::string>().find(c.text), std::string::npos)
        << c.command << ": " << answer->json().dump();
    EXPECT_EQ(rec->count(), 1) << c.command << " answered more than once";
  }
}

// A 100 ms chunk of system audio as the page receives it.
std::string capture_chunk(std::uint64_t channel) {
  // Encoding decides the final length, so the tests below derive their bounds from the size of the
  // returned string, not from 6400.
  return shell::encode_channel_message(channel, shell::Bytes(6400, 0x5A));
}

TEST(Outbox, ThirtySecondsOfCaptureWaitWithoutEndingTheChannel) {
  shell::Outbox box("main");
  // Nothing is taken in between, so all 600 chunks pile up: 600 x 6400 = 3,840,000 bytes of audio
  // before encoding.
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(box.push_channel(7, capture_chunk(7))) << "chunk " << i;  // 60 s
  EXPECT_FALSE(box.ended(7));
  EXPECT_LT(box.bytes() * 10, shell::Outbox::kDefaultLimit) << "the bound leaves under ten such stalls";
}

TEST(Outbox, AChannelPastTheBoundEndsForGoodWhileOthersGoOn) {
  const std::string chunk = capture_chunk(1);
  // Room for exactly three chunks: the third push fills the box to its bound and is still
  // accepted, the fourth goes past it and ends channel 1.
  shell::Outbox box("main", {}, chunk.size() * 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(box.push_channel(1, chunk));
  EXPECT_FALSE(box.push_channel(1, chunk));
  EXPECT_TRUE(box.ended(1));
  EXPECT_EQ(box.take(SIZE_MAX).size(), 3u);  // what was queued is still delivered, in order
  // The box was just emptied, so this refusal can come from the ended mark alone, not from a lack
  // of room.
  EXPECT_FALSE(box.push_channel(1, chunk)) << "an ended channel stays ended when room frees up";
  EXPECT_TRUE(box.push_channel(2, capture_chunk(2)));
  EXPECT_TRUE(box.push_event("window://focus", "[\"e\",0,{}]"));
}

TEST(Outbox, LatestOnlyEventsKeepTheNewestAndNeverEndAnything) {
  const std::string chunk = capture_chunk(1);
  // Two chunks fit with 64 bytes to spare. The states s1 to s1000 come to 3,893 bytes together, so
  // they stay within the bound only if each one replaces the state before it.
  shell::Outbox box("floater", {"recording://state"}, chunk.size() * 2 + 64);
  ASSERT_TRUE(box.push_channel(1, chunk));
  ASSERT_TRUE(box.push_event("recording://state", "s0"));
  ASSERT_TRUE(box.push_channel(1, chunk));
  for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(box.push_event("recording://state", "s" + std::to_string(i)));
  EXPECT_FALSE(box.ended(1));
  // s0 was queued between the two chunks, yet the state comes out last: a newer state waits at the
  // back, not in the place of the one it replaces.
  EXPECT_EQ(box.take(SIZE_MAX), (std::vector<std::string>{chunk, chunk, "s1000"}));
  // Zero also shows that the bytes of the replaced states were subtracted, not just those of the
  // items taken.
  EXPECT_EQ(box.bytes(), 0u);

  // Past the bound, other events are dropped and the state still gets through.
  shell::Outbox full("floater", {"recording://state"}, chunk.size());
  // This chunk alone fills the box to its bound, so even the one-byte event that follows does not
  // fit.
  ASSERT_TRUE(full.push_channel(1, chunk));
  EXPECT_FALSE(full.push_event("window://resized", "r"));
  EXPECT_TRUE(full.push_event("recording://state", "s"));
  EXPECT_FALSE(full.ended(1));
}

TEST(Outbox, TakeKeepsOrderWithinItsBudgetAndAlwaysMovesOn) {
  shell::Outbox box("main");
  box.push_channel(1, std::string(10, 'a'));
  box.push_event("e", std::string(10, 'b'));
  box.push_channel(1, std::string(30, 'c'));
  // 10 + 10 = 20 fits into 25; adding the 30-byte item would make 50, so it stays queued.
  EXPECT_EQ(box.take(25), (std::vector<std::string>{std::string(10, 'a'), std::string(10, 'b')}));
  // If an item above the budget were held back, it would block the queue for good, so it is handed
  // out alone.
  EXPECT_EQ(box.take(5), (std::vector<std::string>{std::string(30, 'c')})) << "one item larger than the budget";
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(box.bytes(), 0u);
}

}  // namespace

namespace {

// The counter belongs to the test, not to the resource, because the table drops its reference on
// closing and the count must still be readable afterwards.
struct Counted final : shell::Resource {
  explicit Counted(int* closes) : closes(closes) {}
  int* closes;
  void close() override { ++*closes; }
};

TEST(Resources, APageThatGoesAwayClosesWhatItsWindowHeldAndNothingElse) {
  shell::ResourceTable table;
  int main_closes = 0, floater_closes = 0;
  const auto a = table.add("main", std::make_shared<Counted>(&main_closes));
  const auto b = table.add("main", std::make_shared<Counted>(&main_closes));
  const auto c = table.add("floater", std::make_shared<Counted>(&floater_closes));
  EXPECT_EQ(table.close_owned("main"), 2u);
  EXPECT_EQ(main_closes, 2);
  EXPECT_EQ(floater_closes, 0);
  // Asked for under the right owner, so a null result means the entry is gone; get() also returns
  // null when the owner differs.
  EXPECT_FALSE(table.get<Counted>(a, "main"));
  EXPECT_FALSE(table.get<Counted>(b, "main"));
  EXPECT_TRUE(table.get<Counted>(c, "floater"));
  // The entry exists, but the owner check fails before anything is moved out or erased, so the
  // floater's resource stays open.
  EXPECT_FALSE(table.close(c, "main")) << "another window's resource";
  // The first call erased the entries before closing them, so a repeat finds nothing and closes
  // nothing twice.
  EXPECT_EQ(table.close_owned("main"), 0u);
}

}  // namespace
