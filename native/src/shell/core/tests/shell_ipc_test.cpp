/*
 * Follows a page's call through the native side: who may call, how the command and body are read
 * from the request, and how the one answer or a message goes back. The pieces are tested apart,
 * without a web view; an in-memory recorder stands in for the page where an answer is expected.
 * Larger data takes a side road, with whole numbers naming a hand-over and memory files holding
 * the bytes. Window grants and channel arguments are checked last, as they apply once a command is
 * known.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "shell/core/ipc.h"
#include "shell/core/permissions.h"
#include "shell/files/files.h"
#include "test_support/calls.h"

using shell::Json;

TEST(Ipc, OnlyOurViewsAtTheAppOriginMayCall) {
  struct Case {
    bool our_view;
    const char* view_uri;
    const char* origin;
    const char* referer;
    const char* method;
    bool trusted;
  } cases[] = {
      {true, "app://localhost/index.html", nullptr, "app://localhost/index.html", "POST", true},  // same-origin fetch
      {true, "app://localhost/index.html#/floater", "app://localhost", nullptr, "POST", true},
      {false, "app://localhost/index.html", nullptr, nullptr, "POST", false},
      {true, "http://127.0.0.1:8080/", nullptr, nullptr, "POST", false},
      {true, "app://localhost.evil/index.html", "app://localhost.evil", nullptr, "POST", false},
      {true, "app://localhostx/", nullptr, nullptr, "POST", false},
      {true, "app://localhost/index.html", "null", nullptr, "POST", false},  // a sandboxed frame in our page
      {true, "app://localhost/index.html", "http://127.0.0.1:8080", nullptr, "POST", false},
      {true, "app://localhost/index.html", nullptr, "http://127.0.0.1:8080/x", "POST", false},
      {true, "app://localhost/index.html", nullptr, nullptr, "GET", false},  // a navigation, not a call
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::trusted_ipc_caller(c.our_view, c.view_uri, c.origin, c.referer, c.method), c.trusted)
        << c.view_uri << " " << (c.origin ? c.origin : "(none)") << " " << (c.referer ? c.referer : "(none)") << " "
        << c.method;
  }
}

// What follows /__ipc/ is percent-decoded, so %3A turns into a colon and %7C into a bar. An empty
// name, another path or an escape cut short, such as %2, yields no command.
TEST(Ipc, CommandFromPath) {
  EXPECT_EQ(shell::ipc_command_from_path("/__ipc/system_audio_start"), "system_audio_start");
  EXPECT_EQ(shell::ipc_command_from_path("/__ipc/plugin%3Afs%7Cwrite_file"), "plugin:fs|write_file");
  EXPECT_EQ(shell::ipc_command_from_path("/__ipc/"), std::nullopt);
  EXPECT_EQ(shell::ipc_command_from_path("/index.html"), std::nullopt);
  EXPECT_EQ(shell::ipc_command_from_path("/__ipc/bad%2"), std::nullopt);
}

TEST(Ipc, BodyIsJsonOnlyWhenSaidSo) {
  auto j = shell::ipc_body("application/json", {'{', '"', 'a', '"', ':', '1', '}'});
  ASSERT_TRUE(j);
  EXPECT_EQ(std::get<Json>(*j)["a"], 1);
  // These two bytes would parse as JSON, yet the declared type decides and they stay raw.
  auto raw = shell::ipc_body("application/octet-stream", {'{', '}'});
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<shell::Bytes>(*raw).size(), 2u);
  auto none = shell::ipc_body(nullptr, {1, 2, 3});
  ASSERT_TRUE(none);
  EXPECT_TRUE(std::holds_alternative<shell::Bytes>(*none));
  // Broken JSON under the JSON type is an error; it does not fall back to raw bytes.
  auto bad = shell::ipc_body("application/json", {'{'});
  EXPECT_FALSE(bad);
}

// A script number is a double, exact for whole numbers up to 2^53. 9007199254740993 would round to
// 9007199254740992 in the page and be taken for its neighbour, so it is refused. Zero is refused
// too, and so is text with a sign, a space or a trailing letter.
TEST(Ipc, HandOverNumbersAreWholeNumbersThePageHoldsExactly) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"1", 1},
      {"1099511627776", 1099511627776},
      {"9007199254740992", 9007199254740992},  // 2^53
      {"9007199254740993", std::nullopt},
      {"99999999999999999999", std::nullopt},  // would wrap
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::hand_over_number(c.text), c.number) << c.text;
}

// Names match in whatever case they are written, while the remaining headers keep their order and
// their values: %2Fa is not decoded here.
TEST(Ipc, TransportHeadersAreNotTheCommandsToSee) {
  shell::Headers headers = {{"x-ipc-body-hand-over", "5"}, {"x-fs-path", "%2Fa"}, {"X-Ipc-Answer-Hand-Over", "6"},
                            {"Content-Type", "application/octet-stream"}};
  shell::drop_transport_headers(headers);
  EXPECT_EQ(headers, (shell::Headers{{"x-fs-path", "%2Fa"}, {"Content-Type", "application/octet-stream"}}));
}

TEST(Ipc, MemoryFilesGiveBackWhatWasWrittenWhateverTheirPosition) {
  // Seven bytes past 3 MiB, so a reader working in round blocks ends on a short one.
  shell::Bytes big(3 * 1024 * 1024 + 7);
  // i * 31 alone repeats every 256 bytes; the shifted term moves the pattern on by one every 8192,
  // so swapped or repeated neighbouring blocks would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + (i >> 13));
  for (const shell::Bytes& bytes : {shell::Bytes{}, shell::Bytes{0, 255, 7}, big}) {
    auto fd = shell::memory_file_new("vev-test");
    ASSERT_TRUE(fd) << fd.error();
    // Written as the page helper does, leaving the position at the end.
    ASSERT_EQ(::write(*fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    auto back = shell::file_bytes(*fd);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, bytes);
    ::close(*fd);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(shell::file_bytes(fds[0]));  // not a regular file
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Ipc, MessagesEncodeAsScriptArrayElements) {
  // The first element tells bytes (b) from JSON (j) and the second is the channel's number. In
  // base64, 0, 1, 2 become AAEC and the lone 255 becomes /w==.
  EXPECT_EQ(shell::encode_channel_message(7, shell::Bytes{0, 1, 2, 255}), R"(["b",7,"AAEC/w=="])");
  EXPECT_EQ(shell::encode_channel_message(3, Json{{"i", 1}}), R"(["j",3,{"i":1}])");
  // A payload that is not valid UTF-8 is still delivered, with the bad bytes replaced.
  EXPECT_NO_THROW(shell::encode_event("x", Json("\xff"), "main"));
  // U+2028 inside a string stays valid in a script (JSON text is a valid expression since ES2019).
  EXPECT_EQ(shell::encode_event("e", Json("</script>"), "floater"),
            R"(["e",0,{"event":"e","payload":"</script>","source":"floater"}])");
}

TEST(Responder, AnswersExactlyOnceAndNeverHangs) {
  auto rec = std::make_shared<testing_support::AnswerRecorder>();
  {
    // Copies share one answer: the first resolve counts, and what either copy sends later is
    // dropped.
    shell::Responder r(rec, "cmd");
    shell::Responder copy = r;
    r.resolve(1);
    copy.reject("late");
    r.resolve(2);
    EXPECT_TRUE(copy.answered());
  }
  EXPECT_EQ(rec->count(), 1);
  EXPECT_TRUE(rec->peek()->ok);
  EXPECT_EQ(rec->peek()->json(), Json(1));

  auto dropped = std::make_shared<testing_support::AnswerRecorder>();
  { shell::Responder r(dropped, "forgotten"); }
  // When the last copy goes out of scope unanswered, the responder rejects by itself and names the
  // command, so the caller is not left waiting.
  ASSERT_EQ(dropped->count(), 1);
  EXPECT_FALSE(dropped->peek()->ok);
  EXPECT_EQ(dropped->peek()->json(), Json("command forgotten ended without an answer"));
}

// A grant ties commands to window labels, and both must match: floater may show a window but not
// enable autostart, hide was granted to no window, and the label other has no grant.
TEST(Permissions, GrantsPerWindow) {
  shell::Permissions p;
  p.grant({"main", "floater"}, shell::plugin_commands("window", {"show"}));
  p.grant({"main"}, shell::plugin_commands("autostart", {"enable"}));
  EXPECT_TRUE(p.allowed("plugin:window|show", "floater"));
  EXPECT_TRUE(p.allowed("plugin:autostart|enable", "main"));
  EXPECT_FALSE(p.allowed("plugin:autostart|enable", "floater"));
  EXPECT_FALSE(p.allowed("plugin:window|hide", "main"));
  EXPECT_FALSE(p.allowed("plugin:window|show", "other"));
}

TEST(Invoke, ChannelArgumentNeedsAReference) {
  shell::Invoke call;
  call.command = "system_audio_start";
  call.body = Json::parse(R"({"onChunk": {"__channel__": 4}})");
  // Without a page to deliver to, the reference cannot become a channel.
  auto none = call.channel_arg("onChunk");
  EXPECT_FALSE(none);
  EXPECT_EQ(call.channel_arg("missing").error(),
            "invalid args `missing` for command `system_audio_start`: missing required key missing");
}
