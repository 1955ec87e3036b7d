/*
 * Plays the part of the audio system in tests, with devices that call their streams back only when
 * a test feeds or fails them. Building a stream registers it with its device, play() makes it
 * eligible for callbacks, and destroying it takes it off the list. The device's mutex guards that
 * list and is held during callbacks, so a callback must not destroy a stream of the same device or
 * ask for its live count. The host hands out snapshots of its device list, and the clock moves
 * only when something sleeps, times out or advances it.
 */
#include "fake_host.h"

#include <algorithm>
#include <thread>

namespace system_audio::fake {

class FakeStream final : public Stream {
 public:
  // Registered from construction but not yet playing, so live_streams counts it while feed and
  // fail pass it by.
  FakeStream(std::shared_ptr<FakeDevice> device, DataCallback data, ErrorCallback error)
      : device_(std::move(device)), data_(std::move(data)), error_(std::move(error)) {
    std::lock_guard lock(device_->mu_);
    device_->streams_.push_back(this);
  }
  // Taking the lock waits for a callback in progress, and the entry is gone before the callbacks
  // are destroyed. The lock is released before device_ is, so the mutex is never destroyed while
  // held.
  ~FakeStream() override {
    std::lock_guard lock(device_->mu_);
    auto& s = device_->streams_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  base::Expected<void> play() override {
    if (device_->play_error) return base::Error{*device_->play_error};
    std::lock_guard lock(device_->mu_);
    playing_ = true;
    return {};
  }

  // Guarded by the device's mutex, not by one of its own.
  bool playing_ = false;
  std::shared_ptr<FakeDevice> device_;
  DataCallback data_;
  ErrorCallback error_;
};

FakeDevice::FakeDevice(std::optional<std::string> name, std::optional<std::string> id, StreamConfig c)
    : name_text(std::move(name)), id_text(std::move(id)), config(c) {}

base::Expected<std::string> FakeDevice::name() const {
  if (!name_text) return base::Error{"the device's name cannot be read"};
  return *name_text;
}

template <class Fn>
int FakeDevice::each_playing(Fn&& fn) {
  std::lock_guard lock(mu_);
  int n = 0;
  for (auto* s : streams_) {
    if (!s->playing_) continue;
    fn(*s);
    ++n;
  }
  return n;
}

int FakeDevice::feed(const SampleBuffer& buffer) {
  return each_playing([&](FakeStream& s) { s.data_(buffer); });
}

int FakeDevice::fail(const StreamError& error) {
  return each_playing([&](FakeStream& s) { s.error_(error); });
}

int FakeDevice::live_streams() {
  std::lock_guard lock(mu_);
  return static_cast<int>(streams_.size());
}

StreamConfig FakeDevice::last_built() {
  std::lock_guard lock(mu_);
  return last_built_;
}

base::Expected<std::unique_ptr<Stream>> FakeDevice::build_input_stream(const StreamConfig& c, DataCallback data,
                                                                        ErrorCallback error) {
  // Runs without the lock and before the count goes up, so a hook may block here while other
  // threads still use the device, and builds() does not yet include this attempt.
  if (on_build) on_build();
  // Counts attempts, so refused and failed builds are included; last_built_ changes only once both
  // checks have passed.
  builds_.fetch_add(1);
  if (auto refused = refuse_stream_config(c)) return base::Error{*refused};
  if (build_error) return base::Error{*build_error};
  {
    std::lock_guard lock(mu_);
    last_built_ = c;
  }
  // The stream keeps its device alive, as a real stream keeps what it needs of its device.
  return std::unique_ptr<Stream>(std::make_unique<FakeStream>(shared_from_this(), std::move(data), std::move(error)));
}

void FakeHost::set_devices(std::vector<std::shared_ptr<FakeDevice>> devices) {
  std::lock_guard lock(mu_);
  devices_ = std::move(devices);
}

void FakeHost::set_default(std::shared_ptr<FakeDevice> device) {
  std::lock_guard lock(mu_);
  default_ = std::move(device);
}

void FakeHost::set_listing_fails(bool fails) {
  std::lock_guard lock(mu_);
  listing_fails_ = fails;
}

base::Expected<std::vector<std::shared_ptr<Device>>> FakeHost::output_devices() {
  listings_.fetch_add(1);
  std::lock_guard lock(mu_);
  if (listing_fails_) return base::Error{"listing failed"};
  // Copies the pointers under the lock, so a later set_devices does not disturb a caller still
  // walking its list.
  return std::vector<std::shared_ptr<Device>>(devices_.begin(), devices_.end());
}

std::shared_ptr<Device> FakeHost::default_output_device() {
  std::lock_guard lock(mu_);
  return default_;
}

namespace {
// A factory must give away a host it owns outright, while the test keeps hold of the fake; this
// thin wrapper is what gets owned, and it shares the fake behind it.
class SharedHost final : public Host {
 public:
  explicit SharedHost(std::shared_ptr<FakeHost> h) : h_(std::move(h)) {}
  base::Expected<std::vector<std::shared_ptr<Device>>> output_devices() override { return h_->output_devices(); }
  std::shared_ptr<Device> default_output_device() override { return h_->default_output_device(); }

 private:
  std::shared_ptr<FakeHost> h_;
};
}  // namespace

HostFactory factory_for(std::shared_ptr<FakeHost> host) {
  return [host] { return std::unique_ptr<Host>(std::make_unique<SharedHost>(host)); };
}

void VirtualClock::sleep_for(duration d) {
  if (real_scale_ > 0) std::this_thread::sleep_for(std::chrono::duration_cast<duration>(d * real_scale_));
  // Time moves before the hook runs, so the hook sees the clock as it stands after the sleep. With
  // a real scale of 0.1, a sleep of 100 ms takes about 10 ms and moves the clock by 100 ms.
  advance(d);
  if (on_sleep) on_sleep();
}

bool VirtualClock::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration timeout,
                            const std::function<bool()>& ready) {
  const auto real = std::chrono::duration_cast<duration>(timeout * real_scale_);
  // At scale 0 the real timeout is zero, so this checks the condition without a real delay. A wait
  // that succeeds here leaves virtual time where it was.
  if (cv.wait_for(lock, real, ready)) return true;
  advance(timeout);
  // Asked again because advancing the clock may itself have made the condition true.
  return ready();
}

}  // namespace system_audio::fake
