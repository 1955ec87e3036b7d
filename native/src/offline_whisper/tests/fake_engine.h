// A scripted recognition engine and a private resource folder, for tests of the recogniser.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <chrono>
#include <span>
#include <vector>

#include "lib/commands.h"
#include "lib/services.h"
#include "offline_whisper/engine.h"
#include "offline_whisper/offline_whisper.h"
#include "shell/core/app.h"
#include "test_support/calls.h"
#include "test_support/temp.h"

namespace fake {

// A latch that a test opens: scripted steps wait on it to hold a load or a run in place.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts up and lets a test wait until a count is reached.
class Counter {
 public:
  int add() {
    std::lock_guard lock(mu_);
    cv_.notify_all();
    return ++n_;
  }
  bool wait_for(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return n_ >= n; });
  }
  int value() {
    std::lock_guard lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

struct Segment {
  std::string text;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
};

class Engine;

class Model final : public offline_whisper::EngineModel {
 public:
  Model(int id, std::shared_ptr<std::atomic<int>> alive) : id(id), alive_(std::move(alive)) { ++*alive_; }
  ~Model() override { --*alive_; }
  const int id;

 private:
  std::shared_ptr<std::atomic<int>> alive_;
};

// Every hook is optional; without hooks the engine loads any bytes that start with "MODEL" and
// recognises the scripted segments.
class Engine final : public offline_whisper::Engine {
 public:
  std::vector<Segment> segments;
  int full_result = 0;
  std::function<void()> on_load;                      // runs inside load (may block or throw)
  std::function<void()> on_new_run;                   // runs inside new_run (may throw)
  bool new_run_fails = false;
  std::function<void(const offline_whisper::RecognitionParams&)> on_full;  // runs inside full
  bool segment_text_throws = false;

  Counter loads;
  Counter fulls;
  std::shared_ptr<std::atomic<int>> models_alive = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> runs_alive{0};
  std::atomic<int> most_runs_alive{0};
  std::vector<offline_whisper::RecognitionParams> params_seen;
  std::mutex mu;

  std::shared_ptr<offline_whisper::EngineModel> load(std::span<const std::uint8_t> bytes) override {
    const int id = loads.add();
    if (on_load) on_load();
    if (bytes.size() < 5 || std::string(bytes.begin(), bytes.begin() + 5) != "MODEL") return nullptr;
    return std::make_shared<Model>(id, models_alive);
  }

  std::unique_ptr<offline_whisper::EngineRun> new_run(const std::shared_ptr<offline_whisper::EngineModel>& model) override;
};

class Run final : public offline_whisper::EngineRun {
 public:
  Run(Engine& e, std::shared_ptr<offline_whisper::EngineModel> model) : e_(e), model_(std::move(model)) {
    const int alive = ++e_.runs_alive;
    int most = e_.most_runs_alive.load();
    while (alive > most && !e_.most_runs_alive.compare_exchange_weak(most, alive)) {
    }
  }
  ~Run() override { --e_.runs_alive; }

  int full(const offline_whisper::RecognitionParams& params, std::span<const float>) override {
    {
      std::lock_guard lock(e_.mu);
      e_.params_seen.push_back(params);
    }
    e_.fulls.add();
    if (e_.on_full) e_.on_full(params);
    return e_.full_result;
  }
  int segment_count() override { return static_cast<int>(e_.segments.size()); }
  std::string segment_text(int i) override {
    if (e_.segment_text_throws) throw std::runtime_error("segment text went missing");
    return e_.segments.at(static_cast<std::size_t>(i)).text;
  }
  std::int64_t segment_t0(int i) override { return e_.segments.at(static_cast<std::size_t>(i)).t0; }
  std::int64_t segment_t1(int i) override { return e_.segments.at(static_cast<std::size_t>(i)).t1; }

 private:
  Engine& e_;
  std::shared_ptr<offline_whisper::EngineModel> model_;
};

inline std::unique_ptr<offline_whisper::EngineRun> Engine::new_run(const std::shared_ptr<offline_whisper::EngineModel>& model) {
  if (on_new_run) on_new_run();
  if (new_run_fails) return nullptr;
  return std::make_unique<Run>(*this, model);
}

// A resource folder of its own (VEVURIVIRU_RESOURCE_DIR), an app core that resolves it, and the
// app's command table to call.
struct ResourceDir {
  testing_support::TempDir dir{"vev-whisper"};
  std::filesystem::path root = dir.path();
  std::filesystem::path model;
  std::shared_ptr<offline_whisper::OfflineWhisper> whisper;
  std::shared_ptr<shell::AppCore> core;
  shell::AppHandle app;

  explicit ResourceDir(std::shared_ptr<offline_whisper::OfflineWhisper> w) : whisper(std::move(w)) {
    model = root / offline_whisper::kModelRelativePath;
    std::filesystem::create_directories(model.parent_path());
    ::setenv("VEVURIVIRU_RESOURCE_DIR", root.c_str(), 1);
    core = std::make_shared<shell::AppCore>("com.example.whisper-test", 2);
    core->states.manage(whisper);
    app = shell::AppHandle(core);
  }
  ~ResourceDir() {
    app = shell::AppHandle();
    core.reset();
  }

  // Sends a command through the app's command table; its answer arrives on the recorder.
  std::shared_ptr<testing_support::AnswerRecorder> send(const std::string& name, shell::Payload body = base::Json::object(),
                                                        base::Headers headers = {}) const {
    auto rec = testing_support::send([this](shell::Invoke& inv) { return app::invoke_handler(inv, app, app::NativeServices::real()); },
                                     {name, std::move(body), std::move(headers)});
    if (!rec) throw std::logic_error(name + " is not a command");
    return rec;
  }

  // Sends a command and waits for its answer; no answer in time is an answer that fails.
  testing_support::AnswerRecorder::Answer call(const std::string& name, shell::Payload body = base::Json::object(),
                                               base::Headers headers = {}) const {
    auto answer = send(name, std::move(body), std::move(headers))->wait(std::chrono::minutes(2));
    return answer.value_or(testing_support::AnswerRecorder::Answer{false, base::Json(name + " did not answer")});
  }

  // Where the recogniser finds the model, as the app resolves it.
  offline_whisper::ModelPathResolver model_path() const { return app::model_path_resolver(app); }

  void write_model(const std::string& bytes) const {
    std::ofstream(model, std::ios::binary) << bytes;
  }
  void copy_model(const std::filesystem::path& from) const {
    std::filesystem::copy_file(from, model, std::filesystem::copy_options::overwrite_existing);
  }
};

}  // namespace fake
