/*
 * Turns the host's output devices into running captures. For each device, open_device ties
 * together a queue, a data callback that fills it, an error callback and a started stream, and
 * returns them as a DeviceCapture. The stream's callbacks and the capture share the queue and two
 * atomics, failed and glitches; pump then moves the queued audio into the resampler on the
 * caller's thread.
 */
#include "system_audio/devices.h"

#include <utility>

#include "system_audio/stream_callbacks.h"

namespace system_audio {

DeviceCapture::DeviceCapture(std::unique_ptr<Stream> s, BlockReceiver r, std::string id_, std::string name_,
                             std::uint32_t rate_, std::shared_ptr<std::atomic<bool>> failed_,
                             std::shared_ptr<std::atomic<std::uint64_t>> glitches_)
    : receiver(std::move(r)),
      id(std::move(id_)),
      name(std::move(name_)),
      resampler(rate_),
      failed(std::move(failed_)),
      glitches(std::move(glitches_)),
      rate(rate_),
      stream(std::move(s)) {}

DeviceCapture::~DeviceCapture() {
  stream.reset();  // stop the stream thread before the queue's receiving end goes
}

// Empties the queue completely before capping, so the cap applies once to the whole backlog.
void DeviceCapture::pump() {
  while (auto block = receiver.try_receive()) resampler.push(*block);
  resampler.cap_output();
}

std::vector<std::shared_ptr<Device>> list_output_devices(Host& host) {
  // A failed listing and an empty one are treated alike. The result may still be empty when there
  // is no default device either, so callers must handle that.
  if (auto listed = host.output_devices(); listed && !listed->empty()) return std::move(*listed);
  std::vector<std::shared_ptr<Device>> fallback;
  if (auto device = host.default_output_device()) fallback.push_back(std::move(device));
  return fallback;
}

std::optional<std::string> device_id(const Device& device) { return device.id(); }

std::set<std::string> listed_ids(const std::vector<std::shared_ptr<Device>>& devices) {
  std::set<std::string> ids;
  for (const auto& d : devices) {
    if (auto id = device_id(*d)) ids.insert(std::move(*id));
  }
  return ids;
}

namespace {

// Opens one device, or returns the text of why it could not be.
base::Expected<DeviceCapture> open_device(Device& device, const std::string& id, const std::string& name,
                                           const CaptureLog& log) {
  auto config = device.default_output_config();
  if (!config) return base::Error{config.error()};
  auto [sender, receiver] = block_channel();
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto glitches = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Keeps the channel count for the downmix at 1 or more, even if the device reports 0.
  const std::size_t channels = std::max<std::size_t>(1, config->channels);
  auto data = make_data_callback(config->format, std::move(sender), channels);
  if (!data) return base::Error{"unsupported sample format " + std::string(format_name(config->format))};
  // Takes copies of the shared pointers, so the flags stay valid for the callback whichever side
  // goes first. The originals move into the DeviceCapture at the end.
  ErrorCallbackState error_state{name, failed, glitches, log};
  ErrorCallback on_error = [state = std::move(error_state)](const StreamError& e) { on_stream_error(state, e); };
  // Asks for the device's own default rate and format, the same values the data callback and the
  // resampler are built with.
  StreamConfig wanted{config->channels, config->sample_rate, config->format};
  auto stream = device.build_input_stream(wanted, std::move(*data), std::move(on_error));
  if (!stream) return base::Error{stream.error()};
  // On this return the locals go in reverse order, so the stream is destroyed before the receiver,
  // as in ~DeviceCapture.
  if (auto played = (*stream)->play(); !played) return base::Error{played.error()};  // the stream goes here
  return DeviceCapture(std::move(*stream), std::move(receiver), id, name, config->sample_rate, std::move(failed),
                       std::move(glitches));
}

}  // namespace

OpenedDevices open_output_devices(Host& host, const CaptureLog& log) {
  OpenedDevices result;
  auto devices = list_output_devices(host);
  // Taken from the listing before anything is opened, so it also covers devices that fail below.
  result.attempted_ids = listed_ids(devices);
  for (const auto& device : devices) {
    auto read_name = device->name();
    std::string name = read_name ? std::move(*read_name) : std::string("unknown device");
    // The name stands in only within the capture record; attempted_ids leaves out devices without
    // an id.
    std::string id = device_id(*device).value_or(name);
    auto opened = open_device(*device, id, name, log);
    if (!opened) {
      log_line(log, "could not record '" + name + "': " + opened.error());
      continue;
    }
    log_line(log, "recording '" + name + "' at " + std::to_string(opened->rate) + " Hz");
    result.devices.push_back(std::move(*opened));
  }
  return result;
}

}  // namespace system_audio
