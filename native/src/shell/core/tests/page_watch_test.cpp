// The rules by which the host finds a page that no longer answers, and when it ends the app
// instead of waiting for a page while the user quits. A fake clock drives them: one step every
// 500 ms, as the host does.
#include "shell/core/page_watch.h"

#include <gtest/gtest.h>

#include <functional>

namespace shell {
namespace {

using namespace std::chrono_literals;
using Time = PageWatch::Time;

// Steps the watch every 500 ms for `span`, answering every probe of the pages `answering` says
// answer (at once), and notes when each page was first found stuck and when a quit came.
struct Clocked {
  PageWatch watch;
  Time now = Time{} + 1000s;
  std::function<bool(const std::string&)> answering = [](const std::string&) { return true; };
  std::map<std::string, Time> stuck_at;
  std::optional<Time> quit_at;
  int probes = 0;

  void steps(std::chrono::milliseconds span, std::chrono::milliseconds every = 500ms) {
    for (const Time end = now + span; now < end;) {
      now += every;
      const PageWatch::Step s = watch.step(now);
      for (const auto& label : s.probe) {
        ++probes;
        const auto probe = watch.probe_sent(label, now);
        if (answering(label)) watch.answered(label, probe, now);
      }
      for (const auto& label : s.stuck) stuck_at.try_emplace(label, now);
      if (s.quit && !quit_at) quit_at = now;
    }
  }
};

TEST(PageWatch, AnAnsweringPageIsAskedEveryTwoSecondsAndNeverFoundStuck) {
  Clocked r;
  r.watch.page_started("main", r.now);
  r.steps(60s);
  EXPECT_TRUE(r.stuck_at.empty());
  EXPECT_FALSE(r.quit_at);
  EXPECT_GE(r.probes, 29);
  EXPECT_LE(r.probes, 31);
}

TEST(PageWatch, APageThatStopsAnsweringIsFoundStuckTenSecondsAfterItsProbeOnlyOnce) {
  Clocked r;
  r.watch.page_started("main", r.now);
  r.watch.page_started("floater", r.now);
  bool main_blocked = false;
  r.answering = [&](const std::string& label) { return !(label == "main" && main_blocked); };
  r.steps(5s);
  main_blocked = true;
  const Time blocked = r.now;
  r.steps(30s);
  ASSERT_EQ(r.stuck_at.count("main"), 1u);
  // Its next probe went within 2 s of the block; the verdict comes 10 s after that probe.
  EXPECT_GE(r.stuck_at["main"] - blocked, 10s);
  EXPECT_LE(r.stuck_at["main"] - blocked, 12s);
  EXPECT_EQ(r.stuck_at.count("floater"), 0u);
  // Found once: the host loads it again, and the new page is watched from its start.
  EXPECT_FALSE(r.watch.watches("main"));
  r.watch.page_started("main", r.now);
  main_blocked = false;
  r.steps(30s);
  EXPECT_TRUE(r.watch.watches("main"));
}

TEST(PageWatch, TheHostsOwnHoldUpDoesNotCountAgainstAPage) {
  Clocked r;
  r.watch.page_started("main", r.now);
  r.answering = [](const std::string&) { return false; };
  r.steps(1s);  // a probe waits
  // The host's thread held up for 15 s: the answer may be in its queue.
  r.now += 15s;
  r.watch.step(r.now);
  EXPECT_TRUE(r.watch.watches("main"));
  r.steps(8s);
  EXPECT_TRUE(r.stuck_at.empty());
  r.steps(3s);
  EXPECT_EQ(r.stuck_at.count("main"), 1u);
}

TEST(PageWatch, AnAnswerFromAPageSinceReplacedCountsForNothing) {
  PageWatch w;
  Time now = Time{} + 1000s;
  w.page_started("main", now);
  ASSERT_EQ(w.step(now += 500ms).probe, std::vector<std::string>{"main"});
  const auto old_probe = w.probe_sent("main", now);
  w.page_started("main", now += 500ms);  // reloaded before it answered
  ASSERT_EQ(w.step(now += 500ms).probe, std::vector<std::string>{"main"});
  w.probe_sent("main", now);
  w.answered("main", old_probe, now);
  for (int i = 0; i < 19; ++i) EXPECT_TRUE(w.step(now += 500ms).stuck.empty()) << i;
  EXPECT_EQ(w.step(now += 500ms).stuck, std::vector<std::string>{"main"});
}

TEST(PageWatch, AQuitEndsTheAppOnlyWhenThePageCannotRunIt) {
  struct Case {
    const char* name;
    bool watched;            // the page is loaded (not gone, not being brought back)
    int answers_after_quit;  // probes the page answers after the quit, then none (-1: all)
    bool gone_after_quit;
    std::optional<std::chrono::milliseconds> quit_after;  // when the app is ended, from the request
  };
  const Case cases[] = {
      {"no page to run it", false, -1, false, 0ms},
      {"an answering page runs its quit flow", true, -1, false, std::nullopt},
      {"a page that does not answer", true, 0, false, 4000ms},
      {"a page that answers, then stops during its quit flow", true, 1, false, 12000ms},
      {"a page whose process ends after the quit", true, -1, true, 500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clocked r;
    if (c.watched) r.watch.page_started("main", r.now);
    r.steps(3s);
    int left = c.answers_after_quit;
    r.answering = [&](const std::string&) { return left < 0 || left-- > 0; };
    const Time asked = r.now;
    if (r.watch.quit_requested("main", r.now)) r.quit_at = r.now;
    if (c.gone_after_quit) r.watch.page_gone("main");
    r.steps(40s);
    EXPECT_TRUE(r.stuck_at.empty()) << "a page is never loaded again while the user quits";
    if (!c.quit_after) {
      EXPECT_FALSE(r.quit_at);
      continue;
    }
    ASSERT_TRUE(r.quit_at);
    EXPECT_GE(*r.quit_at - asked, *c.quit_after);
    EXPECT_LE(*r.quit_at - asked, *c.quit_after + 500ms);
  }
}

}  // namespace
}  // namespace shell
