#include "system_audio/system_audio.h"

namespace system_audio {

shell::Expected<std::uint32_t> start_capture_task(const shell::AppHandle&, shell::Channel) {
  return shell::Error{"No output device could be recorded"};
}

void stop_capture_task(const shell::AppHandle&) {}

}  // namespace system_audio
