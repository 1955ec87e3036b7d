// Whether the pages still answer, and what the host does about one that stopped.
//
// The web engine runs every page of a web process on that process's one main thread, and that
// thread can stop for good: a deadlock inside the engine's media pipeline has been seen to leave
// a page that never answers again (and with it every other page of the process). Nothing the page
// runs can notice that, so the host watches from outside: it sends each loaded page a small probe
// every few seconds and notes the answer. A page whose probe has gone unanswered for long is
// stuck; the host then ends its web process and loads the pages again. While the user quits, a
// page that does not answer is not waited for: the host ends the app itself.
//
// Time comes in from the caller (a steady clock), so these rules are testable without one.
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell {

class PageWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;

  struct Limits {
    // How often an answering page is asked again.
    Clock::duration probe_every = std::chrono::seconds(2);
    // A probe unanswered this long: the page is stuck. Long enough that no real page's work holds
    // its thread that long (a false verdict would lose a recording in progress).
    Clock::duration stuck_after = std::chrono::seconds(10);
    // How long a quit waits for the page to answer before the host ends the app itself.
    Clock::duration quit_wait = std::chrono::seconds(4);
    // Steps further apart than this mean the host's own thread was held up; that time is not the
    // page's.
    Clock::duration step_gap = std::chrono::seconds(2);
  };

  // What the host is to do after a step.
  struct Step {
    std::vector<std::string> probe;  // send these pages a probe (probe_sent, then answered)
    std::vector<std::string> stuck;  // these pages have not answered: load them again
    bool quit = false;               // the user is quitting and the page does not answer: end the app
  };

  PageWatch() = default;
  explicit PageWatch(Limits limits) : limits_(limits) {}

  // A page began to load in the window `label`, replacing the one before; or the window's page is
  // gone (its process ended, the window closed). A page is watched from its start.
  void page_started(const std::string& label, Time now);
  void page_gone(const std::string& label);
  bool watches(const std::string& label) const { return pages_.count(label) > 0; }

  // The host sent `label`'s page a probe: the number its answer comes back with.
  std::uint64_t probe_sent(const std::string& label, Time now);
  // An answer (any answer: the page's thread turned to it). One for a page since replaced counts
  // for nothing.
  void answered(const std::string& label, std::uint64_t probe, Time now);

  // The user asked to quit through the page in `label` (its window's close request, the tray's
  // Quit), and that page was told. True: end the app now, as that page is not there to run its
  // quit flow. Otherwise the page runs it, and a later step says quit when the page has not
  // answered within quit_wait; once the quit was asked for, a stuck page ends the app instead of
  // being loaded again.
  bool quit_requested(const std::string& label, Time now);

  // About once a second.
  Step step(Time now);

 private:
  struct Page {
    std::optional<std::uint64_t> waiting;  // the probe not yet answered
    Time sent{};                           // when it went (moved on by the host's own hold-ups)
    Time last_probe{};
    std::optional<Time> last_answer;
  };

  Limits limits_;
  std::map<std::string, Page> pages_;
  std::uint64_t next_probe_ = 1;
  std::optional<Time> last_step_;
  // The quit the user asked for: through which page, and when.
  std::optional<std::pair<std::string, Time>> quit_;
};

}  // namespace shell
