// CPU of a capture with two sinks playing, against a private PulseAudio server: the
// "system-audio" thread, the stream threads and the server process (the reference measured in
// the same run), each as a percentage of one core over the same wall-clock span.
//
// Usage: system_audio_cpu_bench [seconds]   (default 30)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "private_pulse.h"
#include "support.h"
#include "system_audio/system_audio.h"

namespace {

namespace fs = std::filesystem;
using namespace system_audio;

// utime + stime of a /proc stat file, in seconds.
double cpu_seconds(const fs::path& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of this process's threads whose name starts with `prefix`.
double threads_cpu(const std::string& prefix) {
  double total = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) total += cpu_seconds(task.path() / "stat");
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  testing::PrivatePulse pulse({{"spk48", "Speakers48", 48000}, {"spk44", "Speakers44", 44100}});
  if (!pulse.ready()) {
    std::fprintf(stderr, "no PulseAudio server: %s\n", pulse.error().c_str());
    return 1;
  }
  testing::Tone a("spk48", 440, 0.4f, 48000);
  testing::Tone b("spk44", 1000, 0.4f, 44100);
  SystemAudioState state;
  testing::ChunkSink sink;
  auto rate = state.start(sink.channel(), nullptr);
  if (!rate.ok()) {
    std::fprintf(stderr, "capture did not start: %s\n", rate.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past the sinks' first delivery
  const fs::path server_stat = "/proc/" + std::to_string(pulse.pid()) + "/stat";
  const double cap0 = threads_cpu("system-audio");
  const double streams0 = threads_cpu("sa-stream");
  const double server0 = cpu_seconds(server_stat);
  const auto chunks0 = sink.count();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cap = threads_cpu("system-audio") - cap0;
  const double streams = threads_cpu("sa-stream") - streams0;
  const double server = cpu_seconds(server_stat) - server0;
  const auto chunks = sink.count() - chunks0;
  state.stop();
  std::printf("{\"seconds\": %.2f, \"chunks\": %zu, \"capture_thread_pct\": %.3f, \"stream_threads_pct\": %.3f, "
              "\"pulseaudio_server_pct\": %.3f}\n",
              wall, chunks, 100 * cap / wall, 100 * streams / wall, 100 * server / wall);
  return 0;
}
