// Endurance runs of the capture against a private PulseAudio server: output devices coming and
// going during a capture, and the server itself going away and coming back. Each run measures
// the chunk stream as the page would see it. Used by the tests (short runs) and by
// scripts/churn-system-audio.sh (the long run).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace system_audio::testing {

struct ChunkStreamFigures {
  std::size_t chunks = 0;
  double seconds = 0;             // from the first chunk to the end of the capture
  double chunks_per_second = 0;
  double longest_gap_s = 0;       // the longest time with no chunk, after the first one
  long rss_start_kb = 0;          // this process (the capturing one) after the first chunk
  long rss_end_kb = 0;            // and just before the capture stops
  std::uintmax_t log_bytes = 0;   // the capture log's size at the end
  std::string error;              // set when the run could not be carried out
};

struct ChurnPlan {
  int churns = 10;                // one churn: a null sink loaded, then unloaded
  double min_interval_s = 0.2;    // the wait after each load and each unload, drawn uniformly
  double max_interval_s = 5.0;
  unsigned seed = 1;
};

// Captures from two sinks with tones playing while a third sink is loaded and unloaded.
ChunkStreamFigures run_churn(const ChurnPlan& plan, const std::filesystem::path& log_dir);

struct RestartFigures {
  ChunkStreamFigures stream;
  double chunks_while_down = 0;   // chunks that arrived after the kill and before the server answered again
  double resumed_after_s = -1;    // from the server answering again to the next chunk; -1 when none came
  std::vector<std::string> log;   // the capture log's messages
};

// Captures, kills the server, starts it again `down_s` later and captures on for `after_s`.
RestartFigures run_server_restart(double down_s, double after_s, const std::filesystem::path& log_dir);

std::string to_json(const ChunkStreamFigures& f);

}  // namespace system_audio::testing
