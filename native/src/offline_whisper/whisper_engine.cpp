// The engine over whisper.cpp.
#include <cstring>
#include <mutex>

#include "offline_whisper/engine.h"
#include "whisper.h"

namespace offline_whisper {
namespace {

void discard_log(ggml_log_level, const char*, void*) {}

// Neither library writes anything: its messages would only reach the terminal the app was
// started from, and every failure that matters comes back as a result.
void silence_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(discard_log, nullptr);
    ggml_log_set(discard_log, nullptr);
  });
}

// Reads the model file's layout the way whisper.cpp's loader does, without keeping anything.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t remaining() const { return bytes_.size() - pos_; }
  template <class T>
  bool read(T& value) {
    if (remaining() < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool skip(std::uint64_t n) {
    if (n > remaining()) return false;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// True when every part of the file is whole and it holds a tensor for every weight the model's
// layers need. whisper.cpp's loader leaves the model's weight memory allocated when a load fails
// part-way (so each retry with a damaged file would lose that much), and it accepts a file that
// ends right after its vocabulary as a model with uninitialised weights. Such files are refused
// here, before whisper.cpp sees them.
bool complete_model_file(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  std::uint32_t magic = 0;
  if (!c.read(magic) || magic != GGML_FILE_MAGIC) return false;
  std::int32_t hparams[11];  // n_vocab, audio ctx/state/head/layer, text ctx/state/head/layer, n_mels, ftype
  for (auto& v : hparams) {
    if (!c.read(v)) return false;
  }
  const std::int32_t audio_layers = hparams[4];
  const std::int32_t text_layers = hparams[8];
  if (audio_layers < 0 || text_layers < 0) return false;

  std::int32_t n_mel = 0, n_fft = 0;
  if (!c.read(n_mel) || !c.read(n_fft) || n_mel < 0 || n_fft < 0) return false;
  if (!c.skip(static_cast<std::uint64_t>(n_mel) * static_cast<std::uint64_t>(n_fft) * sizeof(float))) return false;

  std::int32_t n_vocab = 0;
  if (!c.read(n_vocab)) return false;
  for (std::int32_t i = 0; i < n_vocab; ++i) {
    std::uint32_t len = 0;
    if (!c.read(len) || !c.skip(len)) return false;
  }

  std::uint64_t tensors = 0;
  // whisper.cpp reads a record's three leading numbers and stops when that reaches the end.
  while (c.remaining() > 3 * sizeof(std::int32_t)) {
    std::int32_t n_dims = 0, name_len = 0, type = 0;
    c.read(n_dims), c.read(name_len), c.read(type);
    if (n_dims < 1 || n_dims > 4 || name_len < 0 || type < 0 || type >= GGML_TYPE_COUNT) return false;
    const auto t = static_cast<ggml_type>(type);
    const std::uint64_t block = ggml_blck_size(t);
    const std::uint64_t block_bytes = ggml_type_size(t);
    if (block == 0 || block_bytes == 0) return false;
    std::uint64_t elements = 1;
    for (std::int32_t i = 0; i < n_dims; ++i) {
      std::int32_t ne = 0;
      if (!c.read(ne) || ne < 0) return false;
      elements *= static_cast<std::uint64_t>(ne);
      if (elements > 8 * bytes.size()) return false;  // no type stores a value in less than a bit
    }
    if (!c.skip(static_cast<std::uint64_t>(name_len)) || !c.skip(elements * block_bytes / block)) return false;
    ++tensors;
  }
  // The encoder has 7 tensors and 15 per layer; the decoder 4 and 24 per layer.
  return tensors == 11 + 15 * static_cast<std::uint64_t>(audio_layers) + 24 * static_cast<std::uint64_t>(text_layers);
}

class WhisperModel final : public EngineModel {
 public:
  explicit WhisperModel(whisper_context* ctx) : ctx_(ctx) {}
  ~WhisperModel() override { whisper_free(ctx_); }
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;
  whisper_context* get() const { return ctx_; }

 private:
  whisper_context* ctx_;
};

class WhisperRun final : public EngineRun {
 public:
  WhisperRun(std::shared_ptr<WhisperModel> model, whisper_state* state) : model_(std::move(model)), state_(state) {}
  ~WhisperRun() override { whisper_free_state(state_); }
  WhisperRun(const WhisperRun&) = delete;
  WhisperRun& operator=(const WhisperRun&) = delete;

  int full(const RecognitionParams& p, std::span<const float> samples) override {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    // Both texts are handed over as C strings, so a NUL inside either ends it there.
    params.language = p.language.c_str();
    params.translate = false;
    params.n_threads = p.threads;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.suppress_blank = true;
    if (p.prompt) params.initial_prompt = p.prompt->c_str();
    return whisper_full_with_state(model_->get(), state_, params, samples.data(), static_cast<int>(samples.size()));
  }

  int segment_count() override { return whisper_full_n_segments_from_state(state_); }
  std::string segment_text(int i) override {
    const char* text = whisper_full_get_segment_text_from_state(state_, i);
    return text ? std::string(text) : std::string();
  }
  std::int64_t segment_t0(int i) override { return whisper_full_get_segment_t0_from_state(state_, i); }
  std::int64_t segment_t1(int i) override { return whisper_full_get_segment_t1_from_state(state_, i); }

 private:
  std::shared_ptr<WhisperModel> model_;
  whisper_state* state_;
};

class WhisperEngine final : public Engine {
 public:
  std::shared_ptr<EngineModel> load(std::span<const std::uint8_t> model) override {
    silence_logs();
    if (!complete_model_file(model)) return nullptr;
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
    params.dtw_n_top = -1;
    params.dtw_aheads = {0, nullptr};
    params.dtw_mem_size = 128u * 1024u * 1024u;
    // whisper.cpp only reads the buffer.
    whisper_context* ctx = whisper_init_from_buffer_with_params_no_state(
        const_cast<std::uint8_t*>(model.data()), model.size(), params);
    if (!ctx) return nullptr;
    try {
      return std::make_shared<WhisperModel>(ctx);
    } catch (...) {
      whisper_free(ctx);
      throw;
    }
  }

  std::unique_ptr<EngineRun> new_run(const std::shared_ptr<EngineModel>& model) override {
    auto whisper_model = std::static_pointer_cast<WhisperModel>(model);
    whisper_state* state = whisper_init_state(whisper_model->get());
    if (!state) return nullptr;
    try {
      return std::make_unique<WhisperRun>(std::move(whisper_model), state);
    } catch (...) {
      whisper_free_state(state);
      throw;
    }
  }
};

}  // namespace

std::shared_ptr<Engine> whisper_engine() {
  static const std::shared_ptr<Engine> engine = std::make_shared<WhisperEngine>();
  return engine;
}

}  // namespace offline_whisper
