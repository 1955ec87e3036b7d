/*
 * Runs a separate PulseAudio server as a child process and offers the tools to load, play into and
 * measure its sinks. The server lives in a temporary folder that holds its startup script, home
 * and socket, and clients find it by the socket's path, which stays the same across a restart.
 * Starting writes the script, spawns the server and polls until pactl gets an answer; stopping
 * must reap the process before another start can take place. The tone player and the signal
 * measurements stand apart from the server object and can be used with any sink or samples.
 */
#include "private_pulse.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

extern char** environ;

namespace system_audio::testing {

namespace fs = std::filesystem;

namespace {

// Builds a child's environment without touching this process's own. Inherited entries for an
// overridden key are dropped first, so the child never sees the key twice; matching includes the
// "=", so overriding HOME leaves a variable such as HOMEPATH alone.
std::vector<std::string> with_env(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : overrides) {
      if (entry.rfind(k + "=", 0) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [k, v] : overrides) env.push_back(k + "=" + v);
  return env;
}

// The pointer arrays borrow the strings of argv and env, which therefore have to live until
// posix_spawnp returns. The program is looked up on PATH, and any failure to start comes back as
// -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  std::vector<char*> e;
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reaps the child, retrying when a signal interrupts the wait. A child ended by a signal has no
// exit status and gives -1, the same as a failed wait.
int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool pulseaudio_installed() {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  // The bound is inclusive so that an empty last entry is still looked at. With "/usr/bin:/bin"
  // the colon is at 8, the second entry runs from 9 to the end at 13, and the next start, 14, ends
  // the loop.
  while (at <= p.size()) {
    auto colon = p.find(':', at);
    if (colon == std::string::npos) colon = p.size();
    if (::access((fs::path(p.substr(at, colon - at)) / "pulseaudio").c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

PrivatePulse::PrivatePulse(std::vector<NullSink> sinks) : sinks_(std::move(sinks)) {
  // mkdtemp writes the final name over the X's, so it needs a string it may modify.
  std::string templ = (fs::temp_directory_path() / "vev-pulse-XXXXXX").string();
  root_ = ::mkdtemp(templ.data());
  runtime_ = root_ / "run";
  home_ = root_ / "home";
  fs::create_directories(runtime_);
  fs::create_directories(home_);
  // The XDG rules ask for a runtime folder that only its owner can enter, whatever the umask gave
  // it.
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  // A constructor has no result to return, so a caller learns of a failed start from ready() and
  // error().
  restart_server();
}

bool PrivatePulse::restart_server() {
  // While a child is on record this starts nothing and repeats the last outcome. After a start
  // that timed out, kill_server has to come first, since the child is still held in pid_.
  if (pid_ > 0) return ready_;
  ready_ = false;
  const auto& sinks = sinks_;
  {
    // The inner block closes the file, so the whole script is on disk before the server reads it.
    std::ofstream pa(root_ / "test.pa");
    pa << "load-module module-native-protocol-unix auth-anonymous=1\n";
    for (const auto& s : sinks) {
      pa << "load-module module-null-sink sink_name=" << s.name << " rate=" << s.rate
         << " sink_properties=device.description=" << s.description << "\n";
    }
    if (!sinks.empty()) pa << "set-default-sink " << sinks.front().name << "\n";
  }
  const auto env = with_env({{"XDG_RUNTIME_DIR", runtime_.string()}, {"HOME", home_.string()}});
  // The server ignores the system's startup script and stays up without clients. It must not
  // daemonize: pid_ has to be the server itself for the signals and waitpid to reach it.
  pid_ = spawn({"pulseaudio", "-n", "-F", (root_ / "test.pa").string(), "--exit-idle-time=-1", "--daemonize=no",
                "--use-pid-file=no", "--log-target=stderr", "--log-level=error"},
               env, /*quiet=*/true);
  if (pid_ < 0) {
    error_ = "could not start pulseaudio";
    return false;
  }
  // Once set, left alone: the capture's threads may be reading it.
  const char* current = std::getenv("PULSE_SERVER");
  if (!current || current != server()) ::setenv("PULSE_SERVER", server().c_str(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    // The socket file alone proves little, as one may be left over from a killed server; an
    // answered request does. Checking the file first saves spawning pactl while there is nothing
    // to connect to.
    if (fs::exists(runtime_ / "pulse" / "native") && pactl({"info"}) == 0) {
      ready_ = true;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "pulseaudio did not answer within 15 s";
  return false;
}

PrivatePulse::~PrivatePulse() {
  // The server goes first, so that nothing writes into the folder during its removal. The error
  // code form keeps a failed removal from throwing out of the destructor.
  kill_server();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PrivatePulse::kill_server() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Gives the server 300 waits of 10 ms, about 3 s, to end by itself. The polling also reaps it,
  // and clearing pid_ is what allows restart_server to start another.
  for (int i = 0; i < 300; ++i) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  wait_exit(pid_);
  pid_ = -1;
}

int PrivatePulse::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl", "--server=" + server()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, with_env({{"HOME", home_.string()}}), /*quiet=*/true);
  if (pid < 0) return -1;
  return wait_exit(pid);
}

std::optional<std::string> PrivatePulse::pactl_output(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl", "--server=" + server()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Output goes to a file and not a pipe, so the child can be waited for without draining it. Each
  // call truncates this one file, so calls on the same object must not overlap.
  const fs::path out = root_ / "pactl.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  const auto env = with_env({{"HOME", home_.string()}});
  std::vector<char*> e;
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The wait comes before the read, so the output is complete; when the spawn failed there is no
  // child, and the wait is skipped.
  if (!spawned || wait_exit(pid) != 0) return std::nullopt;
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int PrivatePulse::load_null_sink(const std::string& name, const std::string& description, std::uint32_t rate) const {
  auto out = pactl_output({"load-module", "module-null-sink", "sink_name=" + name, "rate=" + std::to_string(rate),
                           "sink_properties=device.description=" + description});
  if (!out) return -1;
  try {
    // pactl prints the new module's index and a newline; stoi stops at the newline, and throws on
    // empty or non-numeric text, which becomes -1.
    return std::stoi(*out);
  } catch (const std::exception&) {
    return -1;
  }
}

Tone::Tone(const std::string& sink, double hz, float amplitude, std::uint32_t rate) {
  // The arguments are captured by value because the thread outlives the constructor call and the
  // references passed to it.
  thread_ = std::thread([this, sink, hz, amplitude, rate] {
    // A stereo float frame takes 8 bytes, so at 48000 Hz the target length below is 48000 / 2 * 8
    // = 192000 bytes.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 2};
    // Half a second of buffer, so that a loaded machine does not starve the player.
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(rate / 2 * 8),
                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "capture test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &spec, nullptr,
                                 &attr, &err);
    // A failed connection ends the thread quietly; playing() then stays false, and the destructor
    // can still join.
    if (!s) return;
    playing_ = true;
    const std::size_t frames = rate / 100;  // 10 ms
    std::vector<float> buf(frames * 2);
    // Counts frames across blocks, so the sine carries on in phase from one 10 ms block to the
    // next without a click.
    std::uint64_t n = 0;
    while (!stop_.load()) {
      for (std::size_t f = 0; f < frames; ++f, ++n) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / rate));
        buf[2 * f] = v;
        buf[2 * f + 1] = v;
      }
      // The write blocks while the server's buffer is full, which paces the loop without a timer.
      if (pa_simple_write(s, buf.data(), buf.size() * sizeof(float), &err) < 0) break;
    }
    playing_ = false;
    pa_simple_free(s);
  });
}

Tone::~Tone() {
  stop_ = true;
  thread_.join();
}

// Goertzel's recurrence gives the magnitude of one frequency without a full transform. A sine of
// amplitude A over whole cycles has magnitude A * N / 2, hence the final 2 / N: 1600 samples of a
// 0.5 sine at 1000 Hz give 400, and 2 * 400 / 1600 = 0.5. The input must not be empty, as the
// division would be 0 / 0.
double goertzel_amplitude(const std::vector<float>& x, double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s0 = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // Rounding can leave a power near zero slightly negative, which the square root would turn into
  // NaN.
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

double rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  return x.empty() ? 0 : std::sqrt(sum / x.size());
}

int thread_count() {
  int n = 0;
  // Linux lists one entry here per thread of the process, the calling thread included.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace system_audio::testing
