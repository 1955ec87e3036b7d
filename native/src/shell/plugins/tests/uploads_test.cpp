// Files that go up or into place without passing through the page: HTTP bodies with file ranges
// read from disk while they are sent, and atomic copies into a folder. Both arrive byte-exact,
// keep to the file-system scope, fail on a file that changes under them, and hold no more than a
// small buffer of the file in memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "test_support/loopback_server.h"
#include "test_support/plugin_host.h"
#include "shell/http/body_stream.h"
#include "shell/plugins/plugins.h"

namespace {

namespace fs = std::filesystem;
using shell::Bytes;
using shell::Json;
using testing_support::FakeHost;
using testing_support::LoopbackServer;
using testing_support::ServerRequest;
using testing_support::TempHome;

shell::Permissions app_scopes() {
  shell::Permissions p;
  for (const char* f : {"$HOME/**", "$DOWNLOAD/**"}) EXPECT_TRUE(p.fs.allow(f));
  p.http.allow(*shell::UrlPattern::parse("http://127.0.0.1:*/*"));
  return p;
}

// One seed gives the same bytes on every run, so a failure repeats. The cast keeps the low eight
// bits of each number, so the text also holds NUL, line ends and invalid UTF-8. Code that treats
// the content as a C string or as text would damage it and fail the comparison.
std::string random_text(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Returns lower-case hex, the same form that HashingSink sends back, so the two can be compared as
// strings. GLib allocates the digest, which is why it is copied and then freed with g_free.
std::string sha256(const std::string& s) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(s.data()), s.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

// Peak resident memory since the last reset, in KiB (Linux: VmHWM, reset through clear_refs).
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests for a prefix only. The 6 skips "VmHWM:", and stol passes over
    // the blanks before the number and stops at the unit after it.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  // Reached when the file cannot be read or has no such line.
  return -1;
}
// The temporary stream is flushed and closed when the expression ends, so the peak starts afresh
// before the caller takes its first reading.
bool reset_peak_rss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

// Reads one request and hashes its body as it arrives, holding 64 KiB at a time; answers the
// body's length and SHA-256. `after_head` runs once the request's head has arrived, while the
// client is still sending the body.
class HashingSink {
 public:
  // The port and the descriptor are set before the thread starts, because serve() uses the
  // descriptor at once. The socket listens already when the constructor returns, so url() can be
  // used straight away.
  explicit HashingSink(std::function<void()> after_head = {}) : after_head_(std::move(after_head)) {
    fd_ = testing_support::listen_on_loopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~HashingSink() {
    // Wakes an accept4 that is still waiting, so the join below also returns when no client ever
    // connected, as when a test stops before it posts.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

 private:
  // Runs on thread_ and serves a single connection; a second client would get no answer.
  void serve() {
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string head;
    char buf[65536];
    std::size_t end;
    // The head may arrive in several pieces, and the blank line that ends it may be split between
    // two of them, so the whole text so far is searched again after each read.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return (void)close(c);
      head.append(buf, static_cast<std::size_t>(n));
    }
    // Runs before any more of the body is read. A client with a body larger than the socket
    // buffers is stuck in its sending at this point, which gives the callback time to change the
    // file.
    if (after_head_) after_head_();
    // Header names may come in any case, so the search is made on a lower-case copy.
    std::string lower = head.substr(0, end);
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto at = lower.find("content-length:");
    // 15 is the length of "content-length:". For "content-length: 268435461" stoull skips the
    // blank and gives 268435461. Without the header the body counts as empty.
    std::uint64_t left = at == std::string::npos ? 0 : std::stoull(lower.substr(at + 15));
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    // The last read of the head may have brought the start of the body along. Those bytes are
    // hashed and counted first, or the digest would miss them.
    const std::string first = head.substr(end + 4);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(first.data()), static_cast<gssize>(first.size()));
    std::uint64_t total = first.size();
    // The min keeps the unsigned count from wrapping round when more bytes came than were
    // announced.
    left -= std::min<std::uint64_t>(left, first.size());
    while (left > 0) {
      const ssize_t n = recv(c, buf, std::min<std::uint64_t>(sizeof buf, left), 0);
      // A client that breaks off still gets an answer, with the count that really arrived, so a
      // short body shows in the comparison.
      if (n <= 0) break;
      g_checksum_update(sum, reinterpret_cast<const guchar*>(buf), n);
      left -= static_cast<std::uint64_t>(n);
      total += static_cast<std::uint64_t>(n);
    }
    const std::string body = std::to_string(total) + " " + g_checksum_get_string(sum);
    g_checksum_free(sum);
    const std::string out = LoopbackServer::answer(200, body);
    // Without MSG_NOSIGNAL, a client that has already closed its end would raise SIGPIPE and end
    // the whole test program.
    send(c, out.data(), out.size(), MSG_NOSIGNAL);
    // Closes only the sending side, then reads until the client closes too. Closing at once with
    // unread bytes would reset the connection, and the client could lose the answer.
    shutdown(c, SHUT_WR);
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    close(c);
  }
  std::function<void()> after_head_;
  int fd_;
  int port_;
  std::thread thread_;
};

// GoogleTest builds a new fixture for each test, so no files or requests carry over. Members are
// destroyed in reverse order: the plugins go before the host they were called with, and the
// temporary home goes last.
class UploadsTest : public ::testing::Test {
 protected:
  TempHome home;
  FakeHost host{app_scopes()};
  std::unique_ptr<shell::Plugin> http = shell::plugins::http();
  std::unique_ptr<shell::Plugin> fsp = shell::plugins::fs();
  void SetUp() override { ASSERT_TRUE(http->setup(host)); }

  // The page's four steps in one: answers the send's result and, when it worked, the body.
  std::pair<testing_support::AnswerRecorder::Answer, std::string> post(const std::string& url, const std::string& body,
                                                                       Json files) {
    // The boundary is only a label here: the tests send arbitrary bytes, not well-formed multipart
    // parts.
    Json meta{{"url", url}, {"method", "POST"}, {"headers", Json::array({Json::array({"Content-Type", "multipart/form-data; boundary=b"})})}, {"files", files}};
    // The body travels as raw bytes, so the description of the request goes in a header. It is
    // percent-encoded because paths may hold quotes and non-ASCII letters.
    auto rid = host.call(*http, "fetch", Bytes(body.begin(), body.end()), "main",
                         {{"x-fetch", testing_support::percent_encoded(meta.dump())}});
    // A refusal at this step or the next is returned as the first member with an empty body, so
    // callers read the error from the same place whichever step failed.
    if (!rid.ok) return {rid, ""};
    auto head = host.call(*http, "fetch_send", Json{{"rid", rid.json()}});
    if (!head.ok) return {head, ""};
    auto answer = host.call(*http, "fetch_read_body", Json{{"rid", rid.json()}});
    const auto& bytes = std::get<Bytes>(answer.body);
    return {head, std::string(bytes.begin(), bytes.end())};
  }
};

TEST_F(UploadsTest, FileRangesAreSplicedIntoTheBodyByteExact) {
  // Quotes, a semicolon, blanks and accented letters have to survive both the JSON and the
  // percent-encoding of the header.
  const fs::path audio = home.home() / "Q3 \"plan\"; déjà vu.wav";
  // 3,145,745 bytes: the odd 17 keeps the length from being a multiple of a usual buffer size, so
  // the last read is a partial one.
  const std::string content = random_text(3 * 1024 * 1024 + 17, 7);
  testing_support::write_text(audio, content);
  LoopbackServer server([](const ServerRequest& r) { return LoopbackServer::answer(200, r.body); });
  // Positions count in this text, not in the finished body: "HEAD|" ends at 5 and "MIDDLE|" at 12,
  // and the file inserted at 5 does not shift the 12. The second range takes bytes 2,000,000 to
  // 2,000,999.
  const std::string body = "HEAD|MIDDLE|TAIL";
  // The whole file after "HEAD|", and 1,000 bytes from offset 5 MiB-ish after "MIDDLE|".
  auto [head, echoed] = post(server.url("/up"), body,
                             Json::array({{{"at", 5}, {"path", audio.string()}},
                                          {{"at", 12}, {"path", audio.string()}, {"offset", 2'000'000}, {"length", 1000}}}));
  ASSERT_TRUE(head.ok) << head.json();
  EXPECT_EQ(echoed, "HEAD|" + content + "MIDDLE|" + content.substr(2'000'000, 1000) + "TAIL");
  // The announced length has to include the inserted ranges: 16 + 3,145,745 + 1,000 = 3,146,761.
  EXPECT_EQ(server.requests().at(0).headers.at("content-length"), std::to_string(echoed.size()));
}

TEST_F(UploadsTest, ReadsOfAnySizeGiveTheSameBytesAndTheBodyCanBeSentAgain) {
  const fs::path audio = home.home() / "a.wav";
  const std::string content = random_text(1'000'003, 5);
  testing_support::write_text(audio, content);
  const int fd = ::open(audio.c_str(), O_RDONLY | O_CLOEXEC);
  // Both ranges below share this one opened file, so each read has to use its own range's offset
  // and not a position left behind by the other.
  auto file = std::make_shared<shell::OpenedFile>(fd, audio.string(), content.size());
  const std::string body = "HEAD|MID|TAIL";
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  goffset total = 0;
  // Each range gives position, file, offset and length. The two lengths add up to the whole file,
  // 600,000 + 400,003 = 1,000,003, and with the 13 bytes of text the total is 1,000,016.
  GInputStream* stream = shell::body_stream_new(bytes, {{5, file, 0, 600'000}, {9, file, 600'000, 400'003}}, &total);
  // The test gives up its reference before it reads, so the stream must hold its own.
  g_bytes_unref(bytes);
  const std::string expected = "HEAD|" + content.substr(0, 600'000) + "MID|" + content.substr(600'000) + "TAIL";
  ASSERT_EQ(total, static_cast<goffset>(expected.size()));
  std::mt19937 rng(11);
  for (int pass = 0; pass < 2; ++pass) {
    std::string got;
    std::vector<char> buf(70'000);
    for (;;) {
      // The first pass asks for 1 to 70,000 bytes, so reads start and stop at irregular places
      // around the seams between text and file. The 1 + matters: a request for zero bytes would
      // return 0 and look like the end.
      const gsize want = pass == 0 ? 1 + rng() % buf.size() : buf.size();
      GError* err = nullptr;
      const gssize n = g_input_stream_read(stream, buf.data(), want, nullptr, &err);
      ASSERT_GE(n, 0) << (err ? err->message : "");
      if (n == 0) break;
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    // Digests keep a failure message short; comparing the strings would print a megabyte of binary
    // data.
    EXPECT_EQ(sha256(got), sha256(expected)) << "pass " << pass;
    // Going back to the start is what lets a body be sent a second time. The next pass fails if
    // the seek leaves any position in the old place.
    ASSERT_TRUE(g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_SET, nullptr, nullptr));
  }
  g_object_unref(stream);
}

TEST_F(UploadsTest, AFileOutsideTheScopeOrARangePastItsEndSendsNothing) {
  testing_support::TempDir elsewhere;
  testing_support::write_text(elsewhere.path() / "secret.wav", "x");
  testing_support::write_text(home.home() / "a.wav", "0123456789");
  LoopbackServer server([](const ServerRequest& r) { return LoopbackServer::answer(200, r.body); });
  auto [outside, _1] = post(server.url("/up"), "", Json::array({{{"at", 0}, {"path", (elsewhere.path() / "secret.wav").string()}}}));
  EXPECT_FALSE(outside.ok);
  // The file has 10 bytes, and 8 + 3 = 11 is one too many. Such a range is refused, not shortened.
  auto [past, _2] = post(server.url("/up"), "", Json::array({{{"at", 0}, {"path", (home.home() / "a.wav").string()}, {"offset", 8}, {"length", 3}}}));
  EXPECT_FALSE(past.ok);
  EXPECT_NE(past.json().get<std::string>().find("beyond the end"), std::string::npos) << past.json();
  // The body "ab" ends at 2, so 3 lies beyond it. A position equal to the length is accepted, as
  // the tests that put a file at 0 of an empty body show.
  auto [misplaced, _3] = post(server.url("/up"), "ab", Json::array({{{"at", 3}, {"path", (home.home() / "a.wav").string()}}}));
  EXPECT_FALSE(misplaced.ok) << "a range placed after the end of the body";
  // A named root holds after links are resolved: a link inside it that leads out is refused.
  fs::create_directories(home.downloads() / "VevurIviru");
  // The link's target is itself inside the permitted home folder, so only the named root can be
  // the reason for the refusal.
  fs::create_symlink(home.home() / "a.wav", home.downloads() / "VevurIviru" / "a.wav");
  auto [linked, _4] = post(server.url("/up"), "", Json::array({{{"at", 0}, {"path", (home.downloads() / "VevurIviru" / "a.wav").string()}, {"root", (home.downloads() / "VevurIviru").string()}}}));
  EXPECT_FALSE(linked.ok);
  // Checked after all four attempts: a refusal that came only after connecting would show here.
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(UploadsTest, AFileThatShrinksOrGrowsWhileItIsSentFailsTheRequest) {
  // Shrinks to 1 KiB, then grows to 80 MiB. Growth must fail too, although the first 64 MiB could
  // still be read in full.
  for (const std::uint64_t changed_to : {1024ull, 80ull << 20}) {
    // Sparse, and larger than the socket buffers: the client is still sending when it changes.
    const fs::path audio = home.home() / "long.wav";
    { std::ofstream(audio, std::ios::binary); }
    fs::resize_file(audio, 64ull << 20);
    // The callback runs on the sink's thread and refers to `audio`. The sink is declared after the
    // path, so its destructor joins that thread while the path still exists.
    HashingSink sink([&] { fs::resize_file(audio, changed_to); });
    auto [head, answer] = post(sink.url(), "", Json::array({{{"at", 0}, {"path", audio.string()}}}));
    ASSERT_FALSE(head.ok) << "sent " << answer;
    EXPECT_NE(head.json().get<std::string>().find("changed while it was being sent"), std::string::npos) << head.json();
  }
}

TEST_F(UploadsTest, ALargeFileGoesUpWithoutEverBeingHeldInMemory) {
  if (!kMemoryMeasurable) GTEST_SKIP() << "resident memory is not measurable under AddressSanitizer";
  // A sparse file: big on paper, quick to make and to read.
  const std::uint64_t size = 256ull << 20;
  const fs::path audio = home.home() / "big.wav";
  { std::ofstream(audio, std::ios::binary); }
  fs::resize_file(audio, size);
  // LoopbackServer hands over the whole body as a string inside this same process, which would
  // count towards the peak. The sink keeps the server's share small.
  HashingSink sink;
  if (!reset_peak_rss()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = peak_rss_kib();
  auto [head, answer] = post(sink.url(), "--b--", Json::array({{{"at", 0}, {"path", audio.string()}}}));
  const long grown_mib = (peak_rss_kib() - before) / 1024;
  ASSERT_TRUE(head.ok) << head.json();
  // 268,435,461 bytes are expected. The comparison string is as large as the file, so it may be
  // built only after grown_mib has been taken.
  EXPECT_EQ(answer, std::to_string(size + 5) + " " + sha256(std::string(size, '\0') + "--b--"));
  std::printf("[ measure  ] peak resident memory grew by %ld MiB while sending %llu MiB\n", grown_mib,
              static_cast<unsigned long long>(size >> 20));
  // The limit leaves room for buffers and allocator noise, yet stays far below the 256 MiB that a
  // copy of the file would add.
  EXPECT_LT(grown_mib, 64) << "the file was held in memory";
}

// ---- copies into place ----

TEST_F(UploadsTest, ACopyArrivesWholeInsideItsRootAndNowhereElse) {
  const fs::path picked = home.home() / "Interview.MP3";
  const std::string content = random_text(5 * 1024 * 1024 + 3, 11);
  testing_support::write_text(picked, content);
  const fs::path folder = home.downloads() / "VevurIviru" / "7" / "rec-1";
  fs::create_directories(folder);
  const fs::path target = folder / "Interview.MP3";
  // The root is passed separately from the target, so each case below can change one of the three
  // paths and leave the rest valid.
  auto copy = [&](const fs::path& from, const fs::path& to, const fs::path& root) {
    return host.call(*fsp, "copy_file", Json{{"fromPath", from.string()}, {"toPath", to.string()}, {"options", {{"root", root.string()}}}});
  };
  auto done = copy(picked, target, home.downloads() / "VevurIviru");
  ASSERT_TRUE(done.ok) << done.json();
  EXPECT_EQ(testing_support::read_text(target), content);
  // Has to run before the link and the other cases add names to the folder.
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_EQ(e.path().filename(), "Interview.MP3") << "a temporary file was left";
  // A link in the folder that leads out of the root: the copy is refused.
  fs::create_symlink(home.home(), folder / "out");
  EXPECT_FALSE(copy(picked, folder / "out" / "x.mp3", home.downloads() / "VevurIviru").ok);
  // A failed answer alone would not show whether something had already been written through the
  // link.
  EXPECT_FALSE(fs::exists(home.home() / "x.mp3"));
  testing_support::TempDir elsewhere;
  testing_support::write_text(elsewhere.path() / "other.wav", "x");
  // The target is valid here, so the refusal can only come from the source.
  EXPECT_FALSE(copy(elsewhere.path() / "other.wav", folder / "other.wav", home.downloads() / "VevurIviru").ok) << "a source outside the scope";
}

TEST_F(UploadsTest, ALargeCopyHoldsOnlyASmallBuffer) {
  if (!kMemoryMeasurable) GTEST_SKIP() << "resident memory is not measurable under AddressSanitizer";
  const std::uint64_t size = 256ull << 20;
  const fs::path picked = home.home() / "big.wav";
  { std::ofstream(picked, std::ios::binary); }
  fs::resize_file(picked, size);
  if (!reset_peak_rss()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = peak_rss_kib();
  // No options are given: the root is optional, and the file-system scope alone decides.
  auto done = host.call(*fsp, "copy_file", Json{{"fromPath", picked.string()}, {"toPath", (home.downloads() / "big.wav").string()}});
  const long grown_mib = (peak_rss_kib() - before) / 1024;
  ASSERT_TRUE(done.ok) << done.json();
  EXPECT_EQ(fs::file_size(home.downloads() / "big.wav"), size);
  EXPECT_LT(grown_mib, 64) << "the file was held in memory";
}

}  // namespace
