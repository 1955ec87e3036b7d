// The narrow interface between the recogniser and whisper.cpp: create a context from model bytes,
// make a recognition state from it, run one full recognition and read its segments. The real
// engine (whisper_engine.cpp) is the only code that includes whisper.h; tests script a fake one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace offline_whisper {

// A loaded model (a whisper.cpp context). Shared by the model slot and every run that uses it;
// freed through whisper.cpp when the last holder lets go.
class EngineModel {
 public:
  virtual ~EngineModel() = default;
};

// What one recognition asks for on top of whisper.cpp's greedy defaults.
struct RecognitionParams {
  std::string language;                // handed over unchanged
  std::optional<std::string> prompt;   // the initial prompt; none leaves whisper.cpp's default
  int threads = 1;
};

// One recognition state, made from a model for one run and freed when the run ends. It holds a
// share of its model for as long as it lives.
class EngineRun {
 public:
  virtual ~EngineRun() = default;
  // 0 on success, whisper.cpp's error code otherwise. `samples` is 16 kHz mono, at most INT32_MAX long.
  virtual int full(const RecognitionParams& params, std::span<const float> samples) = 0;
  virtual int segment_count() = 0;
  virtual std::string segment_text(int index) = 0;  // raw bytes, not necessarily valid UTF-8
  virtual std::int64_t segment_t0(int index) = 0;   // centiseconds
  virtual std::int64_t segment_t1(int index) = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Creates a context from a whole model file in memory; null when whisper.cpp refuses it. The
  // bytes are not kept. Silences the library's logging before its first use.
  virtual std::shared_ptr<EngineModel> load(std::span<const std::uint8_t> model) = 0;
  // A new recognition state on `model`; null when whisper.cpp cannot make one.
  virtual std::unique_ptr<EngineRun> new_run(const std::shared_ptr<EngineModel>& model) = 0;
};

// The engine over whisper.cpp (CPU only). One instance serves the whole process.
std::shared_ptr<Engine> whisper_engine();

}  // namespace offline_whisper
