/*
 * Runs the real capture against a private PulseAudio server while its sinks, or the server itself,
 * come and go, and turns chunk arrival times into figures. A `Session` holds the server, the
 * capture state and the arrival times; both runs call its `start`, disturb the server, then call
 * `finish`, which stops the capture and measures. A run that fails after the start still finishes,
 * so its figures come with the error.
 */
#include "churn.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "private_pulse.h"
#include "support.h"
#include "system_audio/system_audio.h"

namespace system_audio::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Notes when each chunk arrives; keeps nothing else, so that its own memory does not grow.
class ChunkTimes {
 public:
  // Room for 65,536 times, about 1.8 hours at ten chunks a second, before the vector has to
  // reallocate.
  ChunkTimes() { times_.reserve(1 << 16); }
  ByteSink channel() {
    // Runs on the capture's thread while the test reads the times, hence the lock. The sink keeps
    // a pointer to this object; returning true keeps the capture going.
    return [this](std::span<const std::uint8_t>) {
      std::lock_guard lock(mu_);
      times_.push_back(Clock::now());
      return true;
    };
  }
  std::vector<Clock::time_point> times() {
    std::lock_guard lock(mu_);
    return times_;
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return times_.size();
  }

 private:
  std::mutex mu_;
  std::vector<Clock::time_point> times_;
};

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    // Skips the rest of a line whose key is not the wanted one; if the key never turns up, the
    // result is 0.
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool wait_for_chunks(ChunkTimes& times, std::size_t n, Clock::duration limit) {
  return eventually([&] { return times.count() >= n; }, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
}

// The figures of the stream from its first chunk to `end`.
void measure(const std::vector<Clock::time_point>& t, Clock::time_point end, ChunkStreamFigures& f) {
  f.chunks = t.size();
  if (t.empty()) return;
  f.seconds = seconds(end - t.front());
  // n chunks span n - 1 intervals. Chunks at 0, 1 and 2 s with the end at 5 s give 2 / 5 = 0.4 per
  // second.
  f.chunks_per_second = f.seconds > 0 ? static_cast<double>(t.size() - 1) / f.seconds : 0;
  // Starts from the silence after the last chunk (3 s in that example), so a stream that died
  // early shows up as a long gap.
  double gap = seconds(end - t.back());
  for (std::size_t k = 1; k < t.size(); ++k) gap = std::max(gap, seconds(t[k] - t[k - 1]));
  f.longest_gap_s = gap;
}

struct Session {
  explicit Session(const std::filesystem::path& dir)
      : pulse({{"spk48", "Speakers48", 48000}, {"spk44", "Speakers44", 44100}}), log_dir(dir) {}
  PrivatePulse pulse;
  std::filesystem::path log_dir;
  SystemAudioState state;
  ChunkTimes times;

  // Starts the capture and waits for its first chunk and a second of warm-up, so that the
  // starting memory figure includes the first opening's buffers.
  bool start(ChunkStreamFigures& f) {
    // The comma operator stores the error first and then yields false as the result.
    if (!pulse.ready()) return f.error = pulse.error(), false;
    auto rate = state.start(times.channel(), open_capture_log(log_dir));
    if (!rate.ok()) return f.error = rate.error(), false;
    if (!wait_for_chunks(times, 10, 10s)) return f.error = "no chunks within 10 s of the start", false;
    f.rss_start_kb = rss_kb();
    return true;
  }
  void finish(ChunkStreamFigures& f) {
    // Memory and end time are taken before the stop, while the capture still holds its buffers and
    // before the wait for its thread can lengthen the run.
    f.rss_end_kb = rss_kb();
    const auto end = Clock::now();
    state.stop();
    measure(times.times(), end, f);
    std::error_code ec;
    // The error code keeps a missing log from throwing; the size is then the largest `uintmax_t`.
    f.log_bytes = std::filesystem::file_size(log_dir / kCaptureLogName, ec);
  }
};

}  // namespace

ChunkStreamFigures run_churn(const ChurnPlan& plan, const std::filesystem::path& log_dir) {
  ChunkStreamFigures f;
  Session s(log_dir);
  // Declared after the session, so the tones are built once its server object exists and destroyed
  // before it.
  Tone low("spk48", 1000, 0.3f, 48000);
  Tone high("spk44", 2500, 0.3f, 44100);
  if (!s.start(f)) return f;
  // The same seed draws the same pauses, so a run can be repeated.
  std::mt19937 random(plan.seed);
  std::uniform_real_distribution<double> interval(plan.min_interval_s, plan.max_interval_s);
  const std::uint32_t rates[] = {32000, 22050, 48000, 44100, 16000};
  auto pause = [&] { std::this_thread::sleep_for(std::chrono::duration<double>(interval(random))); };
  for (int i = 0; i < plan.churns; ++i) {
    // The rate changes with each churn and wraps round: churn 5 uses 32000 again, as churn 0 did.
    const int module = s.pulse.load_null_sink("churn", "Churn", rates[i % std::size(rates)]);
    if (module < 0) {
      f.error = "could not load the churning sink";
      // Leaves the loop rather than the function, so `finish` below still stops the capture.
      break;
    }
    pause();
    if (s.pulse.pactl({"unload-module", std::to_string(module)}) != 0) {
      f.error = "could not unload the churning sink";
      break;
    }
    pause();
  }
  s.finish(f);
  return f;
}

RestartFigures run_server_restart(double down_s, double after_s, const std::filesystem::path& log_dir) {
  RestartFigures r;
  Session s(log_dir);
  if (!s.start(r.stream)) return r;
  std::this_thread::sleep_for(1s);
  s.pulse.kill_server();
  const auto killed = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(down_s));
  if (!s.pulse.restart_server()) {
    r.stream.error = "the server did not come back: " + s.pulse.error();
    // `resumed_after_s` stays -1 on this path.
    s.finish(r.stream);
    return r;
  }
  const auto back = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(after_s));
  s.finish(r.stream);
  // The stream may run on for a turn after the kill before the capture sees its devices fail.
  const auto quiet_from = killed + 200ms;
  // With the capture stopped, the copied times are complete. With the kill at 10 s and the server
  // back at 13 s, a chunk at 10.1 is ignored, one at 10.5 counts as down, and one at 13.4 sets the
  // resumption to 0.4 s; later ones leave it alone.
  for (const auto& t : s.times.times()) {
    if (t > quiet_from && t < back) ++r.chunks_while_down;
    if (t >= back && r.resumed_after_s < 0) r.resumed_after_s = seconds(t - back);
  }
  r.log = log_messages(log_dir / kCaptureLogName);
  return r;
}

// The error key is written even when no error is set, so a reader has to test for an empty string,
// not a missing key.
std::string to_json(const ChunkStreamFigures& f) {
  std::ostringstream o;
  o << "{\"chunks\": " << f.chunks << ", \"seconds\": " << f.seconds << ", \"chunks_per_second\": "
    << f.chunks_per_second << ", \"longest_gap_s\": " << f.longest_gap_s << ", \"rss_start_kb\": " << f.rss_start_kb
    << ", \"rss_end_kb\": " << f.rss_end_kb << ", \"log_bytes\": " << f.log_bytes << ", \"error\": \"" << f.error
    << "\"}";
  return o.str();
}

}  // namespace system_audio::testing
