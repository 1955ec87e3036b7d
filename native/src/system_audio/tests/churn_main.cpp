// The long endurance runs, on demand: prints the figures as JSON.
//   system_audio_churn churn [CHURNS [SEED]]   a sink loaded and unloaded CHURNS times (default 100)
//   system_audio_churn restart [DOWN_S]         the server killed and started again DOWN_S later
#include <cstdio>
#include <cstdlib>
#include <string>

#include "churn.h"
#include "private_pulse.h"
#include "test_support/temp.h"

int main(int argc, char** argv) {
  using namespace system_audio::testing;
  if (!pulseaudio_installed()) {
    std::fprintf(stderr, "pulseaudio is not installed\n");
    return 2;
  }
  const std::string mode = argc > 1 ? argv[1] : "churn";
  testing_support::TempDir dir;
  if (mode == "churn") {
    ChurnPlan plan;
    plan.churns = argc > 2 ? std::atoi(argv[2]) : 100;
    plan.seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    const auto f = run_churn(plan, dir.path());
    std::printf("%s\n", to_json(f).c_str());
    return f.error.empty() ? 0 : 1;
  }
  if (mode == "restart") {
    const double down = argc > 2 ? std::atof(argv[2]) : 3.0;
    const auto r = run_server_restart(down, 5.0, dir.path());
    std::string log;
    for (const auto& l : r.log) log += (log.empty() ? "\"" : ", \"") + l + "\"";
    std::printf("{\"stream\": %s, \"chunks_while_down\": %.0f, \"resumed_after_s\": %.3f, \"log\": [%s]}\n",
                to_json(r.stream).c_str(), r.chunks_while_down, r.resumed_after_s, log.c_str());
    return r.stream.error.empty() ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s churn [CHURNS [SEED]] | restart [DOWN_S]\n", argv[0]);
  return 2;
}
