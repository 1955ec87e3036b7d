// A scripted audio host for tests: devices with chosen names, ids, formats and failures, whose
// streams the test feeds by hand; and a virtual clock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "system_audio/audio_host.h"

namespace system_audio::fake {

class FakeStream;

class FakeDevice final : public Device, public std::enable_shared_from_this<FakeDevice> {
 public:
  FakeDevice(std::optional<std::string> name, std::optional<std::string> id, StreamConfig config);
  static std::shared_ptr<FakeDevice> make(const std::string& name, std::uint32_t rate,
                                          SampleFormat format = SampleFormat::F32, std::uint16_t channels = 1) {
    return std::make_shared<FakeDevice>(name, "fake:" + name, StreamConfig{channels, rate, format});
  }

  // The script; set before the device is opened.
  std::optional<std::string> name_text;
  std::optional<std::string> id_text;
  base::Expected<StreamConfig> config;
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
  std::function<void()> on_build;  // runs inside build_input_stream, before anything is built

  // Delivers a buffer to every playing stream of this device; returns how many got it.
  int feed(const SampleBuffer& buffer);
  int feed_floats(const std::vector<float>& samples) { return feed(std::span<const float>(samples)); }
  // Reports an error to every playing stream.
  int fail(const StreamError& error);

  int builds() const { return builds_.load(); }
  int live_streams();
  // The configuration the last stream was built with.
  StreamConfig last_built();

  base::Expected<std::string> name() const override;
  std::optional<std::string> id() const override { return id_text; }
  base::Expected<StreamConfig> default_output_config() const override { return config; }
  base::Expected<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                              ErrorCallback error) override;

 private:
  friend class FakeStream;
  template <class Fn>
  int each_playing(Fn&& fn);
  std::mutex mu_;  // held while a callback runs, so a stream's end waits for it
  std::vector<FakeStream*> streams_;
  std::atomic<int> builds_{0};
  StreamConfig last_built_{};
};

class FakeHost final : public Host {
 public:
  void set_devices(std::vector<std::shared_ptr<FakeDevice>> devices);
  void set_default(std::shared_ptr<FakeDevice> device);
  void set_listing_fails(bool fails);
  int listings() const { return listings_.load(); }

  base::Expected<std::vector<std::shared_ptr<Device>>> output_devices() override;
  std::shared_ptr<Device> default_output_device() override;

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<FakeDevice>> devices_;
  std::shared_ptr<FakeDevice> default_;
  bool listing_fails_ = false;
  std::atomic<int> listings_{0};
};

// Holds the device's first build in place until released: a start whose devices are still
// opening. Later builds pass at once. Sets the device's `on_build`; lives as long as the device.
class FirstBuildGate {
 public:
  explicit FirstBuildGate(FakeDevice& device) {
    device.on_build = [state = state_] {
      if (state->builds.fetch_add(1) > 0) return;
      state->entered = true;
      while (!state->released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
  // Whether the first build has begun.
  bool entered() const { return state_->entered.load(); }
  void release() { state_->released = true; }

 private:
  struct State {
    std::atomic<int> builds{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A host factory that hands every capture thread a view of the same fake host.
HostFactory factory_for(std::shared_ptr<FakeHost> host);

// Virtual time. Sleeps and timed waits advance it by their length; with a real scale above 0
// they also take that fraction of the time for real (for tests with real threads).
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double real_scale = 0.0) : real_scale_(real_scale) {}

  time_point now() override { return time_point(duration(offset_.load())); }
  void sleep_for(duration d) override;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration timeout,
                const std::function<bool()>& ready) override;
  void advance(duration d) { offset_.fetch_add(d.count()); }

  // Runs after every sleep, on the sleeping thread: where a single-threaded test drives the
  // capture (feeds devices, checks, asks it to stop).
  std::function<void()> on_sleep;

 private:
  double real_scale_;
  std::atomic<duration::rep> offset_{duration(std::chrono::hours(1)).count()};
};

}  // namespace system_audio::fake
