// The fs, store and path plugins, driven as the page drives them, on a private home folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>

#include "test_support/plugin_host.h"
#include "shell/plugins/path_text.h"
#include "shell/plugins/plugins.h"
#include "shell/files/store_file.h"

extern char** environ;

// The largest single allocation since the last reset, across threads: a read's buffers are its
// memory cost, and they are gone again by the time the answer is checked. (The compiler cannot
// see that this operator new takes its memory from malloc, so it would call every free a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<std::size_t> largest_allocation{0};
void* operator new(std::size_t n) {
  std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
  while (n > seen && !largest_allocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using shell::Bytes;
using shell::Json;
using testing_support::FakeHost;
using testing_support::TempHome;
using testing_support::to_bytes;

shell::Permissions app_scopes() {
  shell::Permissions p;
  for (const char* f : {"$HOME/**", "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$AUDIO/**"}) EXPECT_TRUE(p.fs.allow(f));
  return p;
}

Bytes pattern_bytes(std::size_t n, unsigned seed) {
  Bytes b(n);
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

class FsPluginTest : public ::testing::Test {
 protected:
  TempHome home;
  FakeHost host{app_scopes()};
  std::unique_ptr<shell::Plugin> fsp = shell::plugins::fs();
  std::unique_ptr<shell::Plugin> res = shell::plugins::resources();

  testing_support::AnswerRecorder::Answer write(const fs::path& p, const Bytes& data, const std::string& window = "main") {
    return host.call(*fsp, "write_file", data, window, {{"x-fs-path", testing_support::percent_encoded(p.string())}});
  }
  testing_support::AnswerRecorder::Answer on(const std::string& cmd, const fs::path& p, Json extra = Json::object()) {
    extra["path"] = p.string();
    return host.call(*fsp, cmd, extra);
  }
};

// Without a page helper (as here, with no web engine) a read that offers a hand-over number
// still answers with the bytes, and a write asks for its bytes; the number never lets a path past
// the scope check.
TEST_F(FsPluginTest, HandOverReadsFallBackToTheBytesAndKeepTheScope) {
  const Bytes data = pattern_bytes(70000, 3);
  const fs::path file = home.downloads() / "hour.wav";
  ASSERT_TRUE(write(file, data).ok);
  auto r = on("read_file", file, Json{{"handOver", 7}});
  ASSERT_TRUE(r.ok) << r.json();
  EXPECT_EQ(std::get<Bytes>(r.body), data);
  EXPECT_FALSE(on("read_file", "/etc/passwd", Json{{"handOver", 8}}).ok);
  EXPECT_FALSE(on("read_file", home.downloads() / "missing.wav", Json{{"handOver", 9}}).ok);
  auto wrong = on("read_file", file, Json{{"handOver", "x"}});
  EXPECT_FALSE(wrong.ok);

  // A write that offers its bytes asks for them in the call and leaves the file and the folder
  // as they were.
  const auto path_header = testing_support::percent_encoded(file.string());
  auto offered = host.call(*fsp, "write_file", Bytes{}, "main", {{"x-fs-path", path_header}, {"x-fs-hand-over", "4"}});
  ASSERT_TRUE(offered.ok) << offered.json();
  EXPECT_EQ(offered.json(), (Json{{"sendBytes", true}}));
  EXPECT_EQ(std::get<Bytes>(on("read_file", file).body), data);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.downloads()), fs::directory_iterator()), 1);
  for (const char* bad : {"", "x", "4x", "-1"}) {
    EXPECT_FALSE(host.call(*fsp, "write_file", Bytes{}, "main", {{"x-fs-path", path_header}, {"x-fs-hand-over", bad}}).ok) << bad;
  }
  auto outside = host.call(*fsp, "write_file", Bytes{}, "main",
                           {{"x-fs-path", testing_support::percent_encoded("/etc/vev-test")}, {"x-fs-hand-over", "5"}});
  EXPECT_FALSE(outside.ok);
}

// Descriptors this process holds open on files in `dir` (a removed temporary included).
int open_descriptors_into(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(dir.string() + "/")) ++n;
  }
  return n;
}

// A file opened for a page goes to that page only: the page's numbers mean nothing to the page
// loaded after a reload. Reloaded before the hand-over or while its helper works, the call is
// rejected and the file closed; a write then leaves the target as it was, with no temporary.
TEST_F(FsPluginTest, AHandOverForAPageReloadedMeanwhileClosesTheFile) {
  const Bytes old_data = pattern_bytes(70000, 5);
  const Bytes new_data = pattern_bytes(90000, 6);
  const fs::path file = home.downloads() / "hour.wav";
  const auto path_header = testing_support::percent_encoded(file.string());
  enum class Reload { never, before_hand_over, while_helper_works };
  for (const Reload reload : {Reload::never, Reload::before_hand_over, Reload::while_helper_works}) {
    SCOPED_TRACE(static_cast<int>(reload));
    ASSERT_TRUE(write(file, old_data).ok);
    std::atomic<bool> shown{reload != Reload::before_hand_over};
    host.page_current = [&] { return shown.load(); };
    int helper_calls = 0;
    Bytes read_by_helper;
    host.page_helper = [&](shell::FileDirection direction, int fd, std::uint64_t, std::function<void(std::string)> done) {
      ++helper_calls;
      if (direction == shell::FileDirection::to_page) {
        read_by_helper.resize(70000);
        EXPECT_EQ(::pread(fd, read_by_helper.data(), read_by_helper.size(), 0), 70000);
      } else {
        EXPECT_EQ(::write(fd, new_data.data(), new_data.size()), static_cast<ssize_t>(new_data.size()));
      }
      ::close(fd);
      if (reload == Reload::while_helper_works) shown = false;
      done("");
    };

    auto read = on("read_file", file, Json{{"handOver", 7}});
    shown = reload != Reload::before_hand_over;
    auto written = host.call(*fsp, "write_file", Bytes{}, "main", {{"x-fs-path", path_header}, {"x-fs-hand-over", "4"}});
    host.page_helper = nullptr;
    host.page_current = nullptr;

    EXPECT_EQ(helper_calls, reload == Reload::before_hand_over ? 0 : 2);
    if (reload == Reload::never) {
      EXPECT_TRUE(read.ok);
      EXPECT_EQ(read.json(), (Json{{"handedOver", 7}}));
      EXPECT_EQ(read_by_helper, old_data);
      EXPECT_TRUE(written.ok) << written.json();
      EXPECT_EQ(std::get<Bytes>(on("read_file", file).body), new_data);
      continue;
    }
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.json(), "the page that made the call is gone");
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.json(), "the page that made the call is gone");
    EXPECT_EQ(std::get<Bytes>(on("read_file", file).body), old_data);
    EXPECT_TRUE(testing_support::eventually([&] { return open_descriptors_into(home.downloads()) == 0; }))
        << open_descriptors_into(home.downloads()) << " still open";
    EXPECT_EQ(std::distance(fs::directory_iterator(home.downloads()), fs::directory_iterator()), 1) << "no temporary";
  }
}

TEST_F(FsPluginTest, RawBytesRoundTripUnderAnyNameAndLeaveNoTemporaryFile) {
  const Bytes data = pattern_bytes(3 * 1024 * 1024 + 7, 1);
  const fs::path file = home.downloads() / "Grüße – 1.bin";
  auto w = write(file, data);
  ASSERT_TRUE(w.ok) << w.json();
  auto r = on("read_file", file);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::get<Bytes>(r.body), data);
  auto second = write(file, to_bytes("short"));
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(testing_support::read_text(file), "short");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.downloads())) ++entries;
  EXPECT_EQ(entries, 1) << "only the file itself, no temporary beside it";
  auto st = on("stat", file);
  EXPECT_EQ(st.json()["size"], 5);
  EXPECT_EQ(st.json()["isFile"], true);
  EXPECT_TRUE(on("exists", file).json().get<bool>());
  EXPECT_FALSE(on("exists", home.downloads() / "none").json().get<bool>());
}

// Reads cost what the file holds, not the largest piece a read may answer: the page reads its
// small files (settings, the queue, transcripts) often, and each read used to take 128 MiB.
TEST_F(FsPluginTest, ReadsTakeMemoryForWhatTheFileHoldsNotForTheLargestPiece) {
  auto bytes = [](const testing_support::AnswerRecorder::Answer& a) {
    EXPECT_TRUE(a.ok && std::holds_alternative<Bytes>(a.body)) << (a.ok ? "" : a.json().dump());
    return a.ok && std::holds_alternative<Bytes>(a.body) ? std::get<Bytes>(a.body) : Bytes{};
  };
  const fs::path small = home.downloads() / "queue.json";
  const Bytes three = pattern_bytes(3 * 1024 * 1024 + 5, 4);
  const fs::path large = home.downloads() / "large.bin";
  ASSERT_TRUE(write(small, to_bytes("[1,2]")).ok);
  ASSERT_TRUE(write(large, three).ok);
  struct Case {
    const char* what;
    std::function<void()> read;
    std::size_t at_most;
  };
  const Case cases[] = {
      {"a small text file", [&] { EXPECT_EQ(bytes(on("read_text_file", small)), to_bytes("[1,2]")); }, 1024 * 1024},
      {"a small file's bytes", [&] { EXPECT_EQ(bytes(on("read_file", small)), to_bytes("[1,2]")); }, 1024 * 1024},
      {"a 3 MiB file whole", [&] { EXPECT_EQ(bytes(on("read_file", large)), three); }, 2 * three.size()},
      {"a piece near the end of a handle",
       [&] {
         auto opened = on("open", large, {{"options", {{"read", true}}}});
         ASSERT_TRUE(opened.ok) << opened.json();
         const Json rid = opened.json();
         auto sought = host.call(*fsp, "seek", Json{{"rid", rid}, {"offset", -10}, {"whence", 2}});
         ASSERT_TRUE(sought.ok) << sought.json();
         EXPECT_EQ(bytes(host.call(*fsp, "read", Json{{"rid", rid}, {"len", 64u << 20}})).size(), 10u);
         EXPECT_TRUE(host.call(*res, "close", Json{{"rid", rid}}).ok);
       },
       1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    largest_allocation = 0;
    c.read();
    EXPECT_LE(largest_allocation.load(), c.at_most);
  }
}

TEST_F(FsPluginTest, FoldersAreMadeRecursivelyOnlyWhenAsked) {
  const fs::path deep = home.downloads() / "VevurIviru" / "42" / "rec-1";
  EXPECT_FALSE(on("mkdir", deep).ok);
  auto made = on("mkdir", deep, {{"options", {{"recursive", true}}}});
  ASSERT_TRUE(made.ok) << made.json();
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(on("mkdir", deep, {{"options", {{"recursive", true}}}}).ok) << "an existing folder is fine";
  EXPECT_TRUE(write(deep / "transcript.json", to_bytes("{}")).ok);
  EXPECT_FALSE(write(home.downloads() / "no-folder" / "x.json", to_bytes("{}")).ok) << "a write makes no folders";
}

TEST_F(FsPluginTest, LargeFilesAreReadInPiecesThroughAHandleOfTheCallingWindowOnly) {
  const std::size_t chunk = 5 * 1024 * 1024;
  const Bytes data = pattern_bytes(2 * chunk + 1, 2);
  const fs::path file = home.home() / "Music" / "talk.m4a";
  ASSERT_TRUE(write(file, data).ok);
  auto opened = on("open", file, {{"options", {{"read", true}}}});
  ASSERT_TRUE(opened.ok) << opened.json();
  const Json rid = opened.json();
  EXPECT_FALSE(host.call(*fsp, "read", Json{{"rid", rid}, {"len", chunk}}, "floater").ok) << "the floater's view";
  Bytes all;
  std::vector<std::size_t> sizes;
  for (;;) {
    auto piece = host.call(*fsp, "read", Json{{"rid", rid}, {"len", chunk}});
    ASSERT_TRUE(piece.ok);
    const Bytes& b = std::get<Bytes>(piece.body);
    if (b.empty()) break;
    sizes.push_back(b.size());
    all.insert(all.end(), b.begin(), b.end());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{chunk, chunk, 1}));
  EXPECT_EQ(all, data);
  EXPECT_EQ(host.call(*fsp, "seek", Json{{"rid", rid}, {"offset", -1}, {"whence", 2}}).json(), data.size() - 1);
  EXPECT_EQ(host.call(*fsp, "fstat", Json{{"rid", rid}}).json()["size"], data.size());
  EXPECT_FALSE(host.call(*res, "close", Json{{"rid", rid}}, "floater").ok);
  EXPECT_TRUE(host.call(*res, "close", Json{{"rid", rid}}).ok);
  EXPECT_FALSE(host.call(*fsp, "read", Json{{"rid", rid}, {"len", 10}}).ok) << "closed";
  EXPECT_FALSE(on("open", file, {{"options", {{"write", true}}}}).ok) << "handles are for reading only";
}

TEST_F(FsPluginTest, PipesAndFoldersAreNotReadSoNothingHangs) {
  const fs::path fifo = home.downloads() / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto r = on("read_file", fifo);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.json().get<std::string>().find("not a regular file"), std::string::npos);
  EXPECT_FALSE(on("open", fifo).ok);
  EXPECT_FALSE(on("read_file", home.downloads()).ok);
}

TEST_F(FsPluginTest, RemovingALinkRemovesTheLinkNeverItsTarget) {
  const fs::path target = home.home() / "Documents" / "keep.txt";
  testing_support::write_text(target, "keep");
  fs::create_symlink(target, home.downloads() / "link.txt");
  fs::create_symlink("/etc/hostname", home.downloads() / "outside.txt");
  ASSERT_TRUE(on("remove", home.downloads() / "link.txt").ok);
  EXPECT_TRUE(fs::exists(target));
  ASSERT_TRUE(on("remove", home.downloads() / "outside.txt").ok);
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  fs::create_directories(home.downloads() / "d" / "e");
  EXPECT_FALSE(on("remove", home.downloads() / "d", {{"options", {{"recursive", true}}}}).ok);
  EXPECT_TRUE(fs::exists(home.downloads() / "d" / "e"));
}

TEST_F(FsPluginTest, PathsOutsideTheScopeAreRefusedBeforeTheDiskIsTouched) {
  const fs::path outside = home.root() / "outside.txt";
  auto w = write(home.home() / ".." / "outside.txt", to_bytes("x"));
  EXPECT_FALSE(w.ok);
  EXPECT_NE(w.json().get<std::string>().find("forbidden path"), std::string::npos) << w.json();
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(on("read_file", "/etc/passwd").ok);
  EXPECT_FALSE(on("exists", "/etc/passwd").ok);
  EXPECT_FALSE(on("read_file", "relative/path.txt").ok);
  auto unknown = host.call(*fsp, "read_dir", Json{{"path", home.downloads().string()}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.json().get<std::string>().find("not available"), std::string::npos);
}

// The recordings folder narrows the scope further when the page names it: after links are
// resolved, so a recording folder that is a link into Documents is outside it.
TEST_F(FsPluginTest, ANamedRootHoldsAfterLinksAreResolvedForEveryKindOfCall) {
  const fs::path root = home.downloads() / "VevurIviru";
  const fs::path docs = home.home() / "Documents";
  fs::create_directories(root / "7");
  fs::create_directories(docs / "target");
  fs::create_directories(home.downloads() / "VevurIviru-x");
  fs::create_symlink(docs / "target", root / "7" / "rec-1");
  testing_support::write_text(docs / "target" / "transcript.json", "{\"keep\":1}");
  const Json within{{"root", root.string()}};
  const auto refused = [](const testing_support::AnswerRecorder::Answer& a) {
    return !a.ok && a.json().get<std::string>().find("forbidden path") != std::string::npos;
  };

  const fs::path linked = root / "7" / "rec-1" / "transcript.json";
  auto w = host.call(*fsp, "write_file", to_bytes("x"), "main",
                     {{"x-fs-path", testing_support::percent_encoded(linked.string())},
                      {"x-fs-root", testing_support::percent_encoded(root.string())}});
  EXPECT_TRUE(refused(w)) << w.json();
  for (const char* cmd : {"exists", "read_text_file", "open", "stat", "remove"}) EXPECT_TRUE(refused(on(cmd, linked, within))) << cmd;
  EXPECT_TRUE(refused(on("mkdir", root / "7" / "rec-1" / "attachments", {{"root", root.string()}, {"options", {{"recursive", true}}}})));
  EXPECT_EQ(testing_support::read_text(docs / "target" / "transcript.json"), "{\"keep\":1}");
  EXPECT_FALSE(fs::exists(docs / "target" / "attachments"));
  // Whole elements, and the letter case as written.
  EXPECT_TRUE(refused(on("exists", home.downloads() / "VevurIviru-x", within)));
  EXPECT_TRUE(refused(on("exists", home.downloads() / "vevuriviru" / "7", within)));
  // Without a root the same link is only held to the user's folders, which Documents is one of.
  EXPECT_TRUE(on("exists", linked).json().get<bool>());

  const fs::path inside = root / "7" / "rec-2" / "recording.wav";
  ASSERT_TRUE(on("mkdir", inside.parent_path(), {{"root", root.string()}, {"options", {{"recursive", true}}}}).ok);
  auto ok = host.call(*fsp, "write_file", to_bytes("wav"), "main",
                      {{"x-fs-path", testing_support::percent_encoded(inside.string())},
                       {"x-fs-root", testing_support::percent_encoded(root.string())}});
  ASSERT_TRUE(ok.ok) << ok.json();
  EXPECT_TRUE(on("exists", inside, within).json().get<bool>());
  EXPECT_FALSE(on("exists", root / "7" / "none", within).json().get<bool>());
  EXPECT_FALSE(on("exists", inside, {{"root", ""}}).ok) << "an empty root is a mistake, not no root";
}

// Showing a folder in the file manager is held to the same folders; the refusals come before
// any file manager is asked.
TEST_F(FsPluginTest, RevealIsHeldToTheUsersFoldersAndToANamedRoot) {
  auto opener = shell::plugins::opener();
  const fs::path root = home.downloads() / "VevurIviru";
  fs::create_directories(root / "7");
  fs::create_symlink(home.home() / "Documents", root / "7" / "rec-1");
  const auto reveal = [&](const fs::path& p, Json extra = Json::object()) {
    extra["path"] = p.string();
    return host.call(*opener, "reveal_item_in_dir", extra);
  };
  for (const auto& a : {reveal("/etc"), reveal(root / "7" / "rec-1", {{"root", root.string()}}),
                        reveal(home.downloads(), {{"root", root.string()}})}) {
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.json().get<std::string>().find("forbidden path"), std::string::npos) << a.json();
  }
}

// ---- store ----

fs::path store_path() { return fs::path(getenv("XDG_DATA_HOME")) / "com.example.plugin-test" / "quorbel-desktop.json"; }

Json store_args(Json extra = Json::object()) {
  extra["path"] = "quorbel-desktop.json";
  return extra;
}

TEST(StorePlugin, BothWindowsShareOneFileAndEveryChangeSurvivesARestart) {
  TempHome home;
  {
    FakeHost host;
    auto store = shell::plugins::store();
    ASSERT_TRUE(host.call(*store, "load", store_args({{"options", {{"autoSave", true}}}})).ok);
    ASSERT_TRUE(host.call(*store, "set", store_args({{"key", "user"}, {"value", {{"id", 7}}}}), "main").ok);
    ASSERT_TRUE(host.call(*store, "set", store_args({{"key", "storagePreference"}, {"value", "local"}}), "floater").ok);
    ASSERT_TRUE(host.call(*store, "set", store_args({{"key", "gone"}, {"value", 1}}), "floater").ok);
    EXPECT_EQ(host.call(*store, "delete", store_args({{"key", "gone"}}), "main").json(), true);
    EXPECT_EQ(host.call(*store, "delete", store_args({{"key", "gone"}}), "main").json(), false);
    EXPECT_EQ(host.call(*store, "get", store_args({{"key", "storagePreference"}}), "main").json()["value"], "local");
  }
  struct stat st {};
  ASSERT_EQ(stat(store_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  FakeHost again;
  auto store = shell::plugins::store();
  EXPECT_EQ(again.call(*store, "keys", store_args()).json(), Json::parse(R"(["user","storagePreference"])"));
  EXPECT_EQ(again.call(*store, "get", store_args({{"key", "user"}})).json(), Json::parse(R"({"exists":true,"value":{"id":7}})"));
  EXPECT_EQ(again.call(*store, "get", store_args({{"key", "nope"}})).json()["exists"], false);
}

TEST(StorePlugin, WithoutAutomaticSavingTheExitStillWritesEverything) {
  TempHome home;
  FakeHost host;
  auto store = shell::plugins::store();
  ASSERT_TRUE(host.call(*store, "load", store_args({{"options", {{"autoSave", false}}}})).ok);
  ASSERT_TRUE(host.call(*store, "set", store_args({{"key", "k"}, {"value", "v"}})).ok);
  EXPECT_FALSE(fs::exists(store_path()));
  store->on_exit();
  EXPECT_EQ(Json::parse(testing_support::read_text(store_path())), Json::parse(R"({"k":"v"})"));
}

TEST(StorePlugin, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
  TempHome home;
  fs::create_directories(store_path().parent_path());
  testing_support::write_text(store_path(), "{\"user\": {\"id\": 1}, trunc");
  FakeHost host;
  auto store = shell::plugins::store();
  EXPECT_EQ(host.call(*store, "length", store_args()).json(), 0);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(store_path().parent_path())) {
    if (e.path().filename().string().starts_with("quorbel-desktop.json.unreadable-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing_support::read_text(aside[0]), "{\"user\": {\"id\": 1}, trunc") << "kept for the user";
  ASSERT_TRUE(host.call(*store, "set", store_args({{"key", "a"}, {"value", 1}})).ok);
  EXPECT_EQ(Json::parse(testing_support::read_text(store_path())), Json::parse(R"({"a":1})"));
}

TEST(StorePlugin, NamesArePlainJsonFileNames) {
  TempHome home;
  FakeHost host;
  auto store = shell::plugins::store();
  for (const char* bad : {"../quorbel-desktop.json", "a/b.json", ".hidden.json", "settings.txt", "/etc/x.json", ""}) {
    EXPECT_FALSE(host.call(*store, "get", Json{{"path", bad}, {"key", "k"}}).ok) << bad;
  }
}

// Run as a child: sets keys in a loop until killed.
int store_writer(const char* path) {
  auto store = shell::StoreFile::open(path);
  if (!store) return 2;
  std::string padding(4096, 'x');
  auto start = (*store)->get("counter");
  for (std::uint64_t i = start ? start->get<std::uint64_t>() + 1 : 0;; ++i) {
    (*store)->set("counter", i);
    (*store)->set("padding-" + std::to_string(i % 16), padding);
    if (!(*store)->save()) return 3;
  }
}

TEST(StoreFile, KilledWhileWritingNeverLeavesAPartialFile) {
  TempHome home;
  const fs::path file = home.root() / "store" / "quorbel-desktop.json";
  std::mt19937 rng(7);
  std::uint64_t last = 0;
  for (int round = 0; round < 25; ++round) {
    pid_t pid = 0;
    std::string self = "/proc/self/exe";
    char arg0[] = "store-writer";
    char flag[] = "--store-writer";
    std::string p = file.string();
    char* argv[] = {arg0, flag, p.data(), nullptr};
    const auto before = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type{};
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    // Once this writer has saved at least once, stop it at a random moment of its loop.
    for (int i = 0; i < 500 && (!fs::exists(file) || fs::last_write_time(file) == before); ++i) usleep(2000);
    usleep(rng() % 30000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    if (!fs::exists(file)) continue;
    const Json saved = Json::parse(testing_support::read_text(file), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << "round " << round << ": a partial file";
    const auto counter = saved["counter"].get<std::uint64_t>();
    EXPECT_GE(counter, last) << "a later run starts from what the earlier one saved";
    last = counter;
  }
  EXPECT_GT(last, 0u);
  // A fresh open clears what interrupted writes left behind.
  auto reopened = shell::StoreFile::open(file);
  ASSERT_TRUE(reopened);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// ---- path ----

TEST(PathText, JoinsAndNormalisesThePosixWay) {
  using namespace shell::plugins;
  struct Case {
    std::string in, normalized;
  } cases[] = {
      {"/a//b/./c/..", "/a/b"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"", "."}, {"./", "."}, {"/", "/"},
      {"/home/u/Downloads/VevurIviru/", "/home/u/Downloads/VevurIviru"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.normalized) << c.in;
  EXPECT_EQ(join_paths({"/home/u/Downloads", "VevurIviru", "7", "r1"}), "/home/u/Downloads/VevurIviru/7/r1");
  EXPECT_EQ(join_paths({"/home/u", "/etc"}), "/home/u/etc") << "a later absolute part is appended, not a new root";
  EXPECT_EQ(join_paths({"/home/u", "../../etc"}), "/etc");
  EXPECT_EQ(dirname_of("/a/b/c.wav"), "/a/b");
  EXPECT_EQ(dirname_of("c.wav"), ".");
  EXPECT_EQ(dirname_of("/c.wav"), "/");
  EXPECT_EQ(basename_of("/a/b/c.wav/"), "c.wav");
  EXPECT_EQ(extname_of("/a/b.tar.gz"), ".gz");
  EXPECT_EQ(extname_of("/a/.profile"), "");
}

TEST(PathPlugin, ResolvesTheUsersAndTheAppsFolders) {
  TempHome home;
  FakeHost host;
  auto path = shell::plugins::path();
  EXPECT_EQ(host.call(*path, "resolve_directory", Json{{"directory", "download"}}).json(), home.downloads().string());
  EXPECT_EQ(host.call(*path, "resolve_directory", Json{{"directory", "appData"}}).json(),
            (home.home() / ".local/share/com.example.plugin-test").string());
  EXPECT_EQ(host.call(*path, "resolve_directory", Json{{"directory", "download"}, {"path", "VevurIviru"}}).json(),
            (home.downloads() / "VevurIviru").string());
  EXPECT_FALSE(host.call(*path, "resolve_directory", Json{{"directory", "root"}}).ok);
  EXPECT_EQ(host.call(*path, "join", Json{{"paths", {"/x", "y", "../z"}}}).json(), "/x/z");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--store-writer") == 0) return store_writer(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
