// Opening every output device for loopback capture: each becomes a DeviceCapture with its
// started stream, its queue of blocks, its resampler and its counters. A device that cannot be
// recorded is logged and left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system_audio/audio_host.h"
#include "system_audio/block_queue.h"
#include "system_audio/capture_log.h"
#include "system_audio/resampler.h"

namespace system_audio {

// The capture of one opened output device; owned by the capture thread, moved, never copied.
struct DeviceCapture {
  DeviceCapture(std::unique_ptr<Stream> stream, BlockReceiver receiver, std::string id, std::string name,
                std::uint32_t rate, std::shared_ptr<std::atomic<bool>> failed,
                std::shared_ptr<std::atomic<std::uint64_t>> glitches);
  DeviceCapture(DeviceCapture&&) noexcept = default;
  DeviceCapture& operator=(DeviceCapture&&) noexcept = default;
  ~DeviceCapture();

  // Moves every pending block through the resampler into `resampler.output` and caps it.
  void pump();

  BlockReceiver receiver;
  std::string id;
  std::string name;
  Resampler resampler;
  std::shared_ptr<std::atomic<bool>> failed;
  std::shared_ptr<std::atomic<std::uint64_t>> glitches;
  std::uint32_t rate;
  bool primed = false;
  std::unique_ptr<Stream> stream;  // stopped first when the record goes (see the destructor)
};

// The output devices present now; the default output device alone when the host cannot list
// them or lists none. Never fails.
std::vector<std::shared_ptr<Device>> list_output_devices(Host& host);

// The device's id text, or nothing.
std::optional<std::string> device_id(const Device& device);

// The ids of a listing, leaving out devices that report none. A set: order and repeats do not
// count.
std::set<std::string> listed_ids(const std::vector<std::shared_ptr<Device>>& devices);

struct OpenedDevices {
  std::vector<DeviceCapture> devices;  // in listing order, failed devices left out
  // The ids of every device this opening tried, opened or not. The device-set check compares
  // later listings with these, so a device that cannot be opened does not count as a change.
  std::set<std::string> attempted_ids;
};

OpenedDevices open_output_devices(Host& host, const CaptureLog& log);

}  // namespace system_audio
