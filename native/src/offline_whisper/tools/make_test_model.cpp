// Writes a whisper.cpp model file in the ggml format that whisper.cpp loads, for tests and
// benchmarks: no real weights can be had on a build machine.
//
//   make_test_model [--size tiny|base] [--weights fixed|random] [--type f32|f16|q5_1]
//                   [--text " Hello world."] [--no-blank-token] [--seed N] OUTPUT
//
// "fixed" weights make every recognition of up to 30 s answer with one segment holding --text:
// all weights are zero except the decoder's final layer-norm bias (a unit vector) and one column of
// the token embedding, so the decoder's logits are the same at every step. Under whisper.cpp's
// rules (no end-of-text as the first token) that yields the text token, then end-of-text.
// "random" weights give the compute and the token-by-token decoding of a real model of that size.
// "base" has the dimensions of ggml-base.en; "tiny" is small enough for unit tests.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ggml.h"

namespace {

struct Dims {
  int n_vocab = 51864;  // English-only vocabulary with its special and timestamp tokens
  int n_audio_ctx = 1500;
  int n_audio_state = 64;
  int n_audio_head = 2;
  int n_audio_layer = 1;
  int n_text_ctx = 448;
  int n_text_state = 64;
  int n_text_head = 2;
  int n_text_layer = 1;
  int n_mels = 80;
};

constexpr int kTextVocab = 50256;  // tokens stored in the file; whisper.cpp adds the special ones
constexpr int kTextToken = 256;    // the token that --text names
constexpr int kEndOfText = 50256;
constexpr int kFftBins = 201;      // n_fft 400 / 2 + 1

enum class Kind { F32, Conv, Matrix };

struct Options {
  Dims dims;
  bool random = false;
  ggml_ftype ftype = GGML_FTYPE_MOSTLY_Q5_1;
  std::string text = " Hello world.";
  bool blank_token = true;
  unsigned seed = 1;
  std::string output;
};

class Writer {
 public:
  explicit Writer(FILE* f) : f_(f) {}
  void i32(std::int32_t v) { raw(&v, sizeof v); }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void raw(const void* p, std::size_t n) {
    if (n && std::fwrite(p, 1, n, f_) != n) ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  FILE* f_;
  bool ok_ = true;
};

class ModelWriter {
 public:
  ModelWriter(Writer& w, const Options& o) : w_(w), o_(o), rng_(o.seed) {}

  // One tensor: its header, then its values, converted to the type whisper.cpp expects for it.
  void tensor(const std::string& name, std::vector<std::int64_t> ne, Kind kind,
              const std::function<float(std::int64_t row, std::int64_t col)>& value) {
    const ggml_type wtype = ggml_ftype_to_ggml_type(o_.ftype);
    const ggml_type type = kind == Kind::F32 ? GGML_TYPE_F32
                           : kind == Kind::Conv ? (wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16)
                                                : wtype;
    std::int64_t n_per_row = ne[0];
    std::int64_t rows = 1;
    for (std::size_t i = 1; i < ne.size(); ++i) rows *= ne[i];
    std::vector<float> data(static_cast<std::size_t>(n_per_row * rows));
    for (std::int64_t r = 0; r < rows; ++r) {
      for (std::int64_t c = 0; c < n_per_row; ++c) data[static_cast<std::size_t>(r * n_per_row + c)] = value(r, c);
    }

    w_.i32(static_cast<std::int32_t>(ne.size()));
    w_.i32(static_cast<std::int32_t>(name.size()));
    w_.i32(static_cast<std::int32_t>(type));
    for (auto n : ne) w_.i32(static_cast<std::int32_t>(n));
    w_.raw(name.data(), name.size());
    if (type == GGML_TYPE_F32) {
      w_.raw(data.data(), data.size() * sizeof(float));
    } else if (type == GGML_TYPE_F16) {
      std::vector<ggml_fp16_t> half(data.size());
      ggml_fp32_to_fp16_row(data.data(), half.data(), static_cast<std::int64_t>(data.size()));
      w_.raw(half.data(), half.size() * sizeof(ggml_fp16_t));
    } else {
      std::vector<std::uint8_t> q(ggml_row_size(type, n_per_row) * static_cast<std::size_t>(rows));
      const std::size_t size = ggml_quantize_chunk(type, data.data(), q.data(), 0, rows, n_per_row, nullptr);
      w_.raw(q.data(), size);
    }
  }

  // Random values for the random model, zero for the fixed one.
  std::function<float(std::int64_t, std::int64_t)> noise(float scale) {
    if (!o_.random) return [](std::int64_t, std::int64_t) { return 0.0f; };
    return [this, scale](std::int64_t, std::int64_t) { return dist_(rng_) * scale; };
  }
  std::function<float(std::int64_t, std::int64_t)> constant(float v) {
    return [v](std::int64_t, std::int64_t) { return v; };
  }
  // Layer-norm weights: ones for the random model, zeros for the fixed one.
  std::function<float(std::int64_t, std::int64_t)> norm_weight() { return constant(o_.random ? 1.0f : 0.0f); }

  void layer(const std::string& prefix, int s, bool cross) {
    const float w = 1.0f / std::sqrt(static_cast<float>(s));
    auto attention = [&](const std::string& a) {
      tensor(prefix + a + "_ln.weight", {s}, Kind::F32, norm_weight());
      tensor(prefix + a + "_ln.bias", {s}, Kind::F32, noise(0.02f));
      tensor(prefix + a + ".query.weight", {s, s}, Kind::Matrix, noise(w));
      tensor(prefix + a + ".query.bias", {s}, Kind::F32, noise(0.02f));
      tensor(prefix + a + ".key.weight", {s, s}, Kind::Matrix, noise(w));
      tensor(prefix + a + ".value.weight", {s, s}, Kind::Matrix, noise(w));
      tensor(prefix + a + ".value.bias", {s}, Kind::F32, noise(0.02f));
      tensor(prefix + a + ".out.weight", {s, s}, Kind::Matrix, noise(w));
      tensor(prefix + a + ".out.bias", {s}, Kind::F32, noise(0.02f));
    };
    tensor(prefix + "mlp_ln.weight", {s}, Kind::F32, norm_weight());
    tensor(prefix + "mlp_ln.bias", {s}, Kind::F32, noise(0.02f));
    tensor(prefix + "mlp.0.weight", {s, 4 * s}, Kind::Matrix, noise(w));
    tensor(prefix + "mlp.0.bias", {4 * s}, Kind::F32, noise(0.02f));
    tensor(prefix + "mlp.2.weight", {4 * s, s}, Kind::Matrix, noise(w / 2));
    tensor(prefix + "mlp.2.bias", {s}, Kind::F32, noise(0.02f));
    attention("attn");
    if (cross) attention("cross_attn");
  }

  // The token embedding's first column is what the fixed model's decoder turns into logits.
  float fixed_logit(std::int64_t token) const {
    if (token == kTextToken) return 10.0f;
    if (token == kEndOfText) return 15.0f;
    return -10.0f;
  }

  void write_all() {
    const Dims& d = o_.dims;
    w_.u32(GGML_FILE_MAGIC);
    const std::int32_t ftype =
        o_.ftype == GGML_FTYPE_ALL_F32 || o_.ftype == GGML_FTYPE_MOSTLY_F16 ? o_.ftype : o_.ftype + GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR;
    for (int v : {d.n_vocab, d.n_audio_ctx, d.n_audio_state, d.n_audio_head, d.n_audio_layer, d.n_text_ctx,
                  d.n_text_state, d.n_text_head, d.n_text_layer, d.n_mels}) {
      w_.i32(v);
    }
    w_.i32(ftype);

    // Mel filters: triangles evenly spaced over the FFT bins.
    w_.i32(d.n_mels);
    w_.i32(kFftBins);
    for (int m = 0; m < d.n_mels; ++m) {
      const double centre = (m + 1) * static_cast<double>(kFftBins) / (d.n_mels + 1);
      const double width = static_cast<double>(kFftBins) / (d.n_mels + 1);
      for (int k = 0; k < kFftBins; ++k) {
        const float v = static_cast<float>(std::max(0.0, 1.0 - std::abs(k - centre) / width));
        w_.raw(&v, sizeof v);
      }
    }

    // Vocabulary: the 256 single bytes (so any prompt can be tokenised), the text token, then
    // filler words.
    w_.i32(kTextVocab);
    for (int id = 0; id < kTextVocab; ++id) {
      std::string word;
      if (id < 256) {
        word = (id == ' ' && !o_.blank_token) ? std::string("<no blank>") : std::string(1, static_cast<char>(id));
      } else if (id == kTextToken) {
        word = o_.text;
      } else {
        word = " w" + std::to_string(id);
      }
      w_.u32(static_cast<std::uint32_t>(word.size()));
      w_.raw(word.data(), word.size());
    }

    const int a = d.n_audio_state;
    const int t = d.n_text_state;
    tensor("encoder.positional_embedding", {a, d.n_audio_ctx}, Kind::F32, noise(0.02f));
    tensor("encoder.conv1.weight", {3, d.n_mels, a}, Kind::Conv, noise(0.05f));
    tensor("encoder.conv1.bias", {1, a}, Kind::F32, noise(0.02f));
    tensor("encoder.conv2.weight", {3, a, a}, Kind::Conv, noise(1.0f / std::sqrt(3.0f * a)));
    tensor("encoder.conv2.bias", {1, a}, Kind::F32, noise(0.02f));
    for (int i = 0; i < d.n_audio_layer; ++i) layer("encoder.blocks." + std::to_string(i) + ".", a, false);
    tensor("encoder.ln_post.weight", {a}, Kind::F32, norm_weight());
    tensor("encoder.ln_post.bias", {a}, Kind::F32, noise(0.02f));

    tensor("decoder.positional_embedding", {t, d.n_text_ctx}, Kind::F32, noise(0.02f));
    if (o_.random) {
      tensor("decoder.token_embedding.weight", {t, d.n_vocab}, Kind::Matrix, noise(0.05f));
    } else {
      tensor("decoder.token_embedding.weight", {t, d.n_vocab}, Kind::Matrix,
             [this](std::int64_t row, std::int64_t col) { return col == 0 ? fixed_logit(row) : 0.0f; });
    }
    for (int i = 0; i < d.n_text_layer; ++i) layer("decoder.blocks." + std::to_string(i) + ".", t, true);
    tensor("decoder.ln.weight", {t}, Kind::F32, norm_weight());
    if (o_.random) {
      tensor("decoder.ln.bias", {t}, Kind::F32, noise(0.02f));
    } else {
      tensor("decoder.ln.bias", {t}, Kind::F32, [](std::int64_t, std::int64_t col) { return col == 0 ? 1.0f : 0.0f; });
    }
  }

 private:
  Writer& w_;
  const Options& o_;
  std::mt19937 rng_;
  std::normal_distribution<float> dist_{0.0f, 1.0f};
};

int usage() {
  std::fprintf(stderr,
               "usage: make_test_model [--size tiny|base] [--weights fixed|random] [--type f32|f16|q5_1]\n"
               "                       [--text TEXT] [--no-blank-token] [--seed N] OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--size") {
      const char* v = next();
      if (!v) return usage();
      if (std::strcmp(v, "base") == 0) {
        o.dims.n_audio_state = o.dims.n_text_state = 512;
        o.dims.n_audio_head = o.dims.n_text_head = 8;
        o.dims.n_audio_layer = o.dims.n_text_layer = 6;
      } else if (std::strcmp(v, "tiny") != 0) {
        return usage();
      }
    } else if (arg == "--weights") {
      const char* v = next();
      if (!v || (std::strcmp(v, "fixed") != 0 && std::strcmp(v, "random") != 0)) return usage();
      o.random = std::strcmp(v, "random") == 0;
    } else if (arg == "--type") {
      const char* v = next();
      if (!v) return usage();
      if (std::strcmp(v, "f32") == 0) {
        o.ftype = GGML_FTYPE_ALL_F32;
      } else if (std::strcmp(v, "f16") == 0) {
        o.ftype = GGML_FTYPE_MOSTLY_F16;
      } else if (std::strcmp(v, "q5_1") == 0) {
        o.ftype = GGML_FTYPE_MOSTLY_Q5_1;
      } else {
        return usage();
      }
    } else if (arg == "--text") {
      const char* v = next();
      if (!v) return usage();
      o.text = v;
    } else if (arg == "--no-blank-token") {
      o.blank_token = false;
    } else if (arg == "--seed") {
      const char* v = next();
      if (!v) return usage();
      o.seed = static_cast<unsigned>(std::stoul(v));
    } else if (!arg.empty() && arg[0] != '-' && o.output.empty()) {
      o.output = arg;
    } else {
      return usage();
    }
  }
  if (o.output.empty()) return usage();

  const std::string partial = o.output + ".partial";
  FILE* f = std::fopen(partial.c_str(), "wb");
  if (!f) {
    std::perror(partial.c_str());
    return 1;
  }
  Writer w(f);
  ModelWriter(w, o).write_all();
  const bool ok = w.ok() && std::fflush(f) == 0;
  std::fclose(f);
  if (!ok || std::rename(partial.c_str(), o.output.c_str()) != 0) {
    std::perror(o.output.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
