// Desktop integration without a display: the launch-link rule, the one-copy lock and hand-over
// (including a sender of another user), minisign verification against the real minisign tool,
// update manifests and versions, and login entries.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/desktop/deep_links.h"
#include "shell/desktop/desktop_entry.h"
#include "shell/desktop/minisign.h"
#include "shell/desktop/single_instance.h"
#include "shell/desktop/update.h"
#include "test_support/ci.h"

namespace fs = std::filesystem;
using namespace shell::desktop;
using namespace std::chrono_literals;

namespace {

// Makes a scratch folder under a name not yet taken and deletes it with all its contents in the
// destructor. Tests hold it as a local, so the folder also goes when an ASSERT returns early.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string and not
    // a literal.
    std::string tmpl = (fs::temp_directory_path() / "vev-desktop-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Reads byte for byte, with no newline translation. A file that can't be opened gives an empty
// string, not an error, so a missing file shows up only in the checks that follow.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the default main context until `done` or the time is up.
void pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  // Running out of time is not reported, so callers must assert on the outcome afterwards. The
  // iteration does not block (FALSE), because `done` may depend on a thread or a child process
  // that wakes nothing in this context.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(1ms);
}

}  // namespace

TEST(LaunchLink, ExactlyOneArgumentOfAConfiguredScheme) {
  const std::vector<std::string> schemes{"vevuriviru", "zivadazizu"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  } cases[] = {
      {{"/app", "vevuriviru://share/abc"}, "vevuriviru://share/abc"},
      {{"/app", "ZIVADAZIZU://action-items?bucket=Overdue"}, "ZIVADAZIZU://action-items?bucket=Overdue"},
      {{"/app", "vevuriviru://share/a b"}, "vevuriviru://share/a b"},  // kept as given
      {{"/app"}, std::nullopt},
      {{"/app", "vevuriviru://share/abc", "vevuriviru://share/def"}, std::nullopt},
      {{"/app", "vevuriviru://share/a|b", "x"}, std::nullopt},
      {{"/app", "https://example.com/"}, std::nullopt},
      {{"/app", "vevuriviru"}, std::nullopt},
      {{"/app", "share/abc"}, std::nullopt},
      {{"/app", ""}, std::nullopt},
      {{"/app", std::string("vevuriviru://share/\xff")}, std::nullopt},
      // The parser's relaxed mode drops blanks and control characters around and inside the
      // scheme; the argument is passed on as given, so it must name the scheme itself.
      {{"/app", "vevurivir\tu:E/%c"}, std::nullopt},
      {{"/app", " vevuriviru://share/abc"}, std::nullopt},
      {{"/app", "vevuriviru://share/abc\n"}, std::nullopt},
      {{"/app", "vevuriviru://share/a\x7f"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The message names args[1] only when there is one; the row with the program alone has no
    // second element to print.
    EXPECT_EQ(link_from_args(c.args, schemes), c.link) << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

// Checks that encode_handover and HandoverDecoder undo each other, whether the frame comes in one
// piece or in many.
TEST(Handover, FramesCarryEveryArgumentIntactAndBadFramesAreRefused) {
  // The bar, the empty string and the line break are there because a format that joined its
  // strings with a separator would lose or split one of them.
  const Handover h{"/home/u/dir with |", {"/usr/bin/app", "vevuriviru://share/a|b", "", "two\nlines"}};
  const std::string frame = encode_handover(h);
  HandoverDecoder whole;
  ASSERT_EQ(whole.feed(frame), HandoverDecoder::State::Done);
  EXPECT_EQ(whole.result(), h);

  HandoverDecoder bytewise;  // as a slow sender delivers it
  // The loop stops one byte short of the end: every proper prefix has to report NeedMore, and only
  // the last byte, fed below, may turn the state to Done.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) ASSERT_EQ(bytewise.feed(frame.substr(i, 1)), HandoverDecoder::State::NeedMore);
  ASSERT_EQ(bytewise.feed(frame.substr(frame.size() - 1)), HandoverDecoder::State::Done);
  EXPECT_EQ(bytewise.result(), h);

  // In order: another protocol, a complete frame with one byte too many, and two frames whose last
  // number is 0x7fffffff when read as little-endian. The lengths 10 and 14 are the six bytes of
  // the tag plus four or eight more; without the 14, the last string would end at its first zero
  // byte. Each must be Bad on the first feed, not NeedMore, or the listener would wait for data
  // that never comes.
  const std::string bad[] = {"GET / HTTP/1.1\r\n", frame + "x", std::string("VEVH1\n\xff\xff\xff\x7f", 10),
                             std::string("VEVH1\n\x01\x00\x00\x00\xff\xff\xff\x7f", 14)};
  for (const auto& b : bad) {
    HandoverDecoder d;
    EXPECT_EQ(d.feed(b), HandoverDecoder::State::Bad);
  }
  // A single feed of one byte more than kMaxHandoverBytes must end in Bad.
  HandoverDecoder big;
  EXPECT_EQ(big.feed(std::string(HandoverDecoder::kMaxHandoverBytes + 1, 'V')), HandoverDecoder::State::Bad);
}

TEST(Handover, AFrameOfManyStringsTricklingInByteByByteIsReadInLinearTime) {
  // A sender of this user can write a frame a byte at a time; the listener runs on the window's
  // main loop, so each piece must cost no more than its own bytes. Re-reading the whole buffer
  // at every byte takes minutes here; reading on from where the last piece ended, milliseconds.
  Handover h{"/", {}};
  // 4000 strings of 200 bytes are 800,000 bytes of text. Reading all of it again at each byte
  // would touch about 320 billion bytes. The letter changes from one string to the next, so a
  // swapped or dropped neighbour shows in the final comparison.
  for (int i = 0; i < 4000; ++i) h.args.push_back(std::string(200, static_cast<char>('a' + i % 26)));
  const std::string frame = encode_handover(h);
  // A frame over the limit would be refused for its size, and the timing below would then measure
  // nothing.
  ASSERT_LT(frame.size(), HandoverDecoder::kMaxHandoverBytes);
  HandoverDecoder d;
  const auto began = std::chrono::steady_clock::now();
  auto state = HandoverDecoder::State::NeedMore;
  // Stops at the first state other than NeedMore, so a decoder that gives up early is caught by
  // the ASSERT on Done and not hidden by later feeds.
  for (std::size_t i = 0; i < frame.size() && state == HandoverDecoder::State::NeedMore; ++i) {
    state = d.feed(std::string_view(frame).substr(i, 1));
  }
  // The bound is wide on purpose: it only has to tell linear from quadratic reading, also on a
  // slow or busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  ASSERT_EQ(state, HandoverDecoder::State::Done);
  EXPECT_EQ(d.result(), h);
}

// private_dir gives a path only for a real folder that belongs to this user, and it tightens or
// creates the folder where it can.
TEST(Handover, PrivateFolderIsRefusedWhenItIsALinkAndMadePrivateWhenOpen) {
  TempDir t;
  fs::create_directory(t.path / "target");
  fs::create_directory_symlink(t.path / "target", t.path / "link");
  // The link is refused even though it leads to a real folder of the same user: what counts is the
  // entry itself, not where it points.
  EXPECT_FALSE(private_dir(t.path, "link"));
  fs::create_directory(t.path / "open");
  ::chmod((t.path / "open").c_str(), 0755);
  ASSERT_TRUE(private_dir(t.path, "open"));
  struct stat st {};
  ::stat((t.path / "open").c_str(), &st);
  // The mask drops the file type bits from st_mode. What is left must have gone from 0755 to 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Neither "not-yet" nor "app" exists, so both levels have to be created by the one call.
  auto fresh = private_dir(t.path / "not-yet", "app");
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fs::is_directory(*fresh));
  // Giving a folder to another user takes root, so this part runs only then; for other users the
  // test ends here without a skip message.
  if (::geteuid() == 0) {
    fs::create_directory(t.path / "theirs");
    ASSERT_EQ(::chown((t.path / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(private_dir(t.path, "theirs"));
  }
}

// acquire has two layers of result: the outer one says whether the attempt worked, and `first`
// inside it whether this caller now holds the lock. Finding the lock taken is therefore a normal
// answer and not an error.
TEST(Handover, OneLockHolderAtATime) {
  TempDir t;
  auto first = InstanceLock::acquire(t.path / "instance.lock");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->first);
  // The second attempt comes from the same process. A lock that belongs to the process, as a plain
  // fcntl record lock does, would let it through.
  auto second = InstanceLock::acquire(t.path / "instance.lock");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->first);
  // Dropping the second member of the pair gives the lock up, and the next acquire on the same
  // path must then get it.
  first->second.reset();  // the first copy ends
  auto third = InstanceLock::acquire(t.path / "instance.lock");
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->first);
}

TEST(Handover, ReachesTheRunningCopyWhichAnswersAfterHandlingIt) {
  TempDir t;
  const fs::path sock = t.path / "instance.sock";
  // With no socket file there is nobody to hand over to, and the sender has to say so and not wait
  // out its second.
  EXPECT_EQ(send_handover(sock, {}, 1s), SendResult::NotFound);  // nobody there yet
  { std::ofstream(sock) << "stale"; }                               // left by a copy that crashed
  std::vector<Handover> got;
  // The stale file at this path must not keep the server from starting. The last argument is the
  // user whose senders are accepted, here the one running the test.
  auto server = HandoverServer::start(sock, [&](Handover h) { got.push_back(std::move(h)); }, ::geteuid());
  ASSERT_TRUE(server) << server.error();
  struct stat st {};
  ::stat(sock.c_str(), &st);
  // Neither group nor others may have any permission on the socket.
  EXPECT_EQ(st.st_mode & 0077, 0u);

  const Handover h{"/tmp", {"/app", "vevuriviru://share/abc"}};
  // -1 means that the sender has not finished. The value is atomic because the other thread writes
  // it while pump_until reads it.
  std::atomic<int> result{-1};
  // send_handover blocks until it is answered, and the listener answers from the main context that
  // this thread pumps. Called directly on this thread, it would wait for itself until its three
  // seconds ran out.
  std::thread second([&] { result = static_cast<int>(send_handover(sock, h, 3s)); });
  pump_until([&] { return result.load() != -1; });
  second.join();
  EXPECT_EQ(result.load(), static_cast<int>(SendResult::Delivered));
  // The handler must have run exactly once; with any other count, got[0] below would be missing or
  // would not tell the whole story.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], h);

  (*server)->close();
  // close() takes the socket file away as well, which is why the next sender gets NotFound at
  // once.
  EXPECT_FALSE(fs::exists(sock));
  EXPECT_EQ(send_handover(sock, h, 1s), SendResult::NotFound);
}

// The kernel completes a connect from the backlog even if the listener never calls accept. The
// sender therefore gets through and then waits for an answer, which sets Unanswered apart from
// NotFound.
TEST(Handover, ASilentListenerCostsTheSenderOnlyItsTimeOut) {
  TempDir t;
  const fs::path sock = t.path / "instance.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);  // never accepts, never answers
  const auto start = std::chrono::steady_clock::now();
  // The time-out is 300 ms, while the check below allows two seconds, so that a loaded machine
  // does not fail the test.
  EXPECT_EQ(send_handover(sock, {"", {"/app"}}, 300ms), SendResult::Unanswered);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ::close(fd);
}

// A hand-over from another user: the listener drops it unread, and a sender of another user
// refuses to hand its arguments to our listener. Needs root to act as another user.
TEST(Handover, AnotherUsersHandoverIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  TempDir t;
  ::chmod(t.path.c_str(), 0755);
  const fs::path sock = t.path / "instance.sock";
  int handled = 0;
  // The handler only counts calls; the count must still be zero at the end.
  auto server = HandoverServer::start(sock, [&](Handover) { ++handled; }, ::geteuid());
  ASSERT_TRUE(server) << server.error();
  ::chmod(sock.c_str(), 0777);  // reachable, so only the peer check stands in the way

  // Changing the user affects the whole process, so the sender runs in a child while the parent
  // keeps serving the listener. The exit code tells what happened: 90 could not change user, 91
  // could not connect, 92 the raw sender got an answer, 93 our own sender did not report
  // WrongPeer, 0 all as expected.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process is no longer allowed to change it.
    // _exit skips destructors and exit handlers, so the child does not delete the parent's
    // TempDir.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    // A raw sender that skips the listener check.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sock.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(91);
    const std::string frame = encode_handover({"/", {"/app", "vevuriviru://share/evil"}});
    (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char ack = 0;
    // Only a received byte counts as an answer. A closed connection gives 0 and an error gives -1,
    // and both mean that the hand-over was dropped.
    const bool acked = ::recv(fd, &ack, 1, 0) == 1;
    ::close(fd);
    // Our own sender, as that user, sees a listener of another user and sends nothing.
    const auto r = send_handover(sock, {"/", {"/app", "vevuriviru://share/x"}}, 1s);
    ::_exit(acked ? 92 : (r == SendResult::WrongPeer ? 0 : 93));
  }
  int status = -1;
  // WNOHANG keeps waitpid from blocking: the child waits in recv until the listener, which runs in
  // this loop, closes its connection.
  pump_until([&] { return ::waitpid(child, &status, WNOHANG) == child; });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A condition that never holds pumps for the full 100 ms, so a hand-over still under way would
  // reach the handler before the count is checked.
  pump_until([] { return false; }, 100ms);
  EXPECT_EQ(handled, 0);
  // Both connections of the child count, the raw one and the one from send_handover, although the
  // latter sends no arguments.
  EXPECT_EQ((*server)->refused(), 2);
}

// ---- minisign, against keys and signatures made by the minisign tool ----

class Minisign : public ::testing::Test {
 protected:
  // Leaves three signatures of the same data for the tests: update.tar.gz.minisig in the default
  // form and legacy.minisig in the old one, both by key a, and other.minisig by key b. -W makes
  // the keys without a password, so that the tool asks for nothing.
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) VEV_SKIP_UNLESS_CI("minisign is not installed");
    data_ = t_.path / "update.tar.gz";
    // The stream is a temporary and closes at the end of the statement, so the data is on disk
    // before minisign reads it.
    std::ofstream(data_, std::ios::binary) << std::string(100000, 'u') << "end";
    run("minisign -G -W -p " + q("a.pub") + " -s " + q("a.sec") + " >/dev/null");
    run("minisign -G -W -p " + q("b.pub") + " -s " + q("b.sec") + " >/dev/null");
    // Without -x the tool puts the signature beside the data with .minisig appended. The -t text
    // is the trusted comment, which is signed too.
    run("minisign -S -s " + q("a.sec") + " -m " + q("update.tar.gz") + " -t 'version 1.0.3' >/dev/null");
    run("minisign -S -l -s " + q("a.sec") + " -m " + q("update.tar.gz") + " -x " + q("legacy.minisig") + " >/dev/null");
    run("minisign -S -s " + q("b.sec") + " -m " + q("update.tar.gz") + " -x " + q("other.minisig") + " >/dev/null");
  }
  std::string q(const std::string& name) { return "'" + (t_.path / name).string() + "'"; }
  // An ASSERT in a helper leaves only the helper, so SetUp goes on to its next command. The
  // failure is still fatal to the test, whose body then does not run.
  void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
  std::string text(const std::string& name) { return read_file(t_.path / name); }
  std::vector<std::uint8_t> bytes() {
    const std::string s = read_file(data_);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }
  static std::string b64(const std::string& s) {
    gchar* e = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string out = e;
    g_free(e);
    return out;
  }

  TempDir t_;
  fs::path data_;
};

TEST_F(Minisign, AcceptsTheToolsSignaturesInEveryFormTheSettingMayTake) {
  const std::string pub = text("a.pub");
  // Drops the first line, the untrusted comment, and keeps the line with the key.
  const std::string key_line = pub.substr(pub.find('\n') + 1);
  // Three forms of the key against three signature texts make nine pairs, and each must verify
  // over the same data.
  for (const std::string& form : {pub, key_line, b64(pub)}) {
    auto key = parse_minisign_key(form);
    ASSERT_TRUE(key) << key.error();
    for (const std::string& sig_text : {text("update.tar.gz.minisig"), b64(text("update.tar.gz.minisig")), text("legacy.minisig")}) {
      auto sig = parse_minisign_signature(sig_text);
      ASSERT_TRUE(sig) << sig.error();
      EXPECT_TRUE(minisign_verify(*key, *sig, bytes()).ok());
    }
  }
  // The default form signs a hash of the data and the legacy form the data itself, so the parser
  // has to tell them apart before minisign_verify can check either.
  EXPECT_TRUE(parse_minisign_signature(text("update.tar.gz.minisig"))->prehashed);
  EXPECT_FALSE(parse_minisign_signature(text("legacy.minisig"))->prehashed);
  EXPECT_EQ(parse_minisign_signature(text("update.tar.gz.minisig"))->trusted_comment, "version 1.0.3");
  // The id minisign prints for the key.
  EXPECT_NE(pub.find(key_id_hex(parse_minisign_key(pub)->key_id)), std::string::npos);
}

TEST_F(Minisign, RefusesTamperedDataCommentsAndOtherKeys) {
  auto key = parse_minisign_key(text("a.pub"));
  ASSERT_TRUE(key);
  auto data = bytes();
  for (const char* name : {"update.tar.gz.minisig", "legacy.minisig"}) {
    auto sig = parse_minisign_signature(text(name));
    ASSERT_TRUE(sig);
    auto tampered = data;
    // Flips one bit and leaves the length alone: 'u' (0x75) becomes 't' (0x74).
    tampered[500] ^= 1;
    auto r = minisign_verify(*key, *sig, tampered);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("does not match the data"), std::string::npos);
  }
  std::string sig_text = text("update.tar.gz.minisig");
  // Both texts are 13 characters long, and only the comment changes. The signature over the data
  // still holds, so the refusal has to come from the one that covers the trusted comment.
  sig_text.replace(sig_text.find("version 1.0.3"), 13, "version 9.9.9");
  auto forged = parse_minisign_signature(sig_text);
  ASSERT_TRUE(forged);
  auto r = minisign_verify(*key, *forged, data);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("trusted comment"), std::string::npos);

  // A well-formed signature by key b over untouched data: the error must speak of the key, not of
  // the data.
  auto other = parse_minisign_signature(text("other.minisig"));
  ASSERT_TRUE(other);
  r = minisign_verify(*key, *other, data);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("not with the configured key"), std::string::npos);

  for (const char* junk : {"", "RWQ", "untrusted comment: x\nnot base64!\n", "aGVsbG8="}) {
    EXPECT_FALSE(parse_minisign_key(junk)) << junk;
    EXPECT_FALSE(parse_minisign_signature(junk)) << junk;
  }
}

// ---- update manifests ----

TEST(Update, VersionOrder) {
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {{"1.0.2", "1.0.3", -1},        {"1.0.10", "1.0.9", 1},         {"v1.1.0", "1.0.2", 1},
               {"1.0.3-beta", "1.0.3", -1},   {"1.0.3-alpha.1", "1.0.3-alpha.beta", -1},
               {"1.0.3-rc.2", "1.0.3-rc.10", -1}, {"1.0.2+build.7", "1.0.2", 0}, {"2.0.0", "10.0.0", -1}};
  for (const auto& c : cases) {
    auto r = compare_versions(c.a, c.b);
    ASSERT_TRUE(r) << c.a;
    EXPECT_EQ(*r, c.order) << c.a << " vs " << c.b;
  }
  // Refused and not repaired: a missing part, a letter for a number, a leading zero, no text, and
  // a dash with nothing behind it.
  for (const char* bad : {"1.0", "1.0.x", "01.0.0", "", "1.0.0-"}) EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
}

TEST(Update, ManifestFormsAndRefusals) {
  EXPECT_EQ(fill_endpoint("https://u/updates/{{target}}/{{arch}}/{{current_version}}", "linux", "x86_64", "1.0.2"),
            "https://u/updates/linux/x86_64/1.0.2");
  const char* platforms = R"({"version":"1.0.3","notes":"n","pub_date":"2024-01-01T00:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://w","signature":"sw"},"linux-x86_64":{"url":"https://l","signature":"sl"}}})";
  // The platform is looked up as target and arch joined by a dash. Here linux-x86_64 comes second,
  // so taking the first entry would give the wrong address.
  auto m = parse_update_manifest(platforms, "linux", "x86_64", "1.0.2");
  ASSERT_TRUE(m) << m.error();
  // The outer result says that the manifest could be read, the inner one that it offers something
  // newer than the current version.
  ASSERT_TRUE(*m);
  EXPECT_EQ((*m)->url, "https://l");
  EXPECT_EQ((*m)->signature, "sl");
  EXPECT_EQ((*m)->notes, "n");

  auto flat = parse_update_manifest(R"({"version":"v1.1.0","url":"https://f","signature":"s"})", "linux", "x86_64", "1.0.2");
  ASSERT_TRUE(flat && *flat);
  EXPECT_EQ((*flat)->url, "https://f");

  // A version that is equal or older is a good manifest with nothing to offer. 1.0.2-rc.1 belongs
  // here because a pre-release comes before 1.0.2.
  for (const char* not_newer : {"1.0.2", "1.0.1", "1.0.2-rc.1"}) {
    const std::string body = std::string(R"({"version":")") + not_newer + R"(","url":"https://f","signature":"s"})";
    auto r = parse_update_manifest(body, "linux", "x86_64", "1.0.2");
    ASSERT_TRUE(r) << not_newer;
    EXPECT_FALSE(*r) << not_newer;
  }
  // These have to fail outright and not pass for "no update": among them are a missing version,
  // address or signature, a version that can't be read, and a platform list without ours.
  for (const char* bad : {"[]", "{", R"({"url":"u","signature":"s"})", R"({"version":"1.0.3","signature":"s"})",
                          R"({"version":"1.0.3","url":"u"})", R"({"version":"soon","url":"u","signature":"s"})",
                          R"({"version":"1.0.3","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})"}) {
    EXPECT_FALSE(parse_update_manifest(bad, "linux", "x86_64", "1.0.2")) << bad;
  }
}

TEST(Update, DownloadAddressesAndSignedVersions) {
  struct Url {
    const char* url;
    bool loopback_allowed;
    bool ok;
  } urls[] = {{"https://u.example.com/a.tar.gz", false, true}, {"HTTPS://u.example.com/a", false, true},
              {"http://u.example.com/a", true, false},         {"http://127.0.0.1:9/a", false, false},
              {"http://127.0.0.1:9/a", true, true},            {"http://localhost/a", true, true},
              {"http://[::1]:8/a", true, true},                {"http://127.0.0.1.evil.example/a", true, false},
              {"http://127.0.0.1@evil.example/a", true, false}, {"file:///tmp/a", true, false},
              {"https://", false, false},                      {"u.example.com/a", false, false}};
  for (const auto& u : urls) EXPECT_EQ(check_download_url(u.url, u.loopback_allowed).ok(), u.ok) << u.url;

  // The version has to stand as a whole word. 1.0.30 and 11.0.3 both contain the characters 1.0.3
  // but name other versions, as do 1.0.3-rc.1 and 1.0.3.1. A full stop that ends the sentence and
  // a leading v on either side are allowed.
  struct Named {
    const char* comment;
    const char* version;
    bool named;
  } names[] = {{"VevurIviru 1.0.3", "1.0.3", true},   {"version: v1.0.3", "1.0.3", true},
               {"1.0.3", "v1.0.3", true},               {"release 1.0.3.", "1.0.3", true},
               {"VevurIviru 1.0.30", "1.0.3", false},   {"VevurIviru 11.0.3", "1.0.3", false},
               {"VevurIviru 1.0.3-rc.1", "1.0.3", false}, {"VevurIviru 1.0.3.1", "1.0.3", false},
               {"timestamp:1700000000 file:update.tar.gz", "1.0.3", false}, {"dev1.0.3", "1.0.3", false},
               {"VevurIviru 1.0.2", "1.0.3", false}};
  for (const auto& n : names) EXPECT_EQ(comment_names_version(n.comment, n.version), n.named) << n.comment << " / " << n.version;
}

TEST(DesktopEntry, LoginEntryStartsTheProgramWithNoArguments) {
  EXPECT_EQ(exec_argument("/usr/bin/vevuriviru"), "/usr/bin/vevuriviru");
  EXPECT_EQ(exec_argument("/opt/My App/vev"), "\"/opt/My App/vev\"");
  // The file read back has two layers of escaping: the double backslash first becomes one, which
  // then escapes the dollar sign inside the quotes. The percent sign is doubled because a single
  // one would start a field code.
  EXPECT_EQ(exec_argument("/opt/a$b/100%"), "\"/opt/a\\\\$b/100%%\"");
  const std::string entry = autostart_entry("VevurIviru", "/opt/vev/vevuriviru");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  // The line breaks at both ends pin the match to a whole line, so a longer key or value would not
  // pass.
  EXPECT_NE(entry.find("\nName=VevurIviru\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=/opt/vev/vevuriviru\n"), std::string::npos);
  EXPECT_EQ(entry.find('%'), std::string::npos);  // no field code: no link or file is passed at login
}
