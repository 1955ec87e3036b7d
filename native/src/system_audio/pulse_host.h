// The PulseAudio host (also served by PipeWire's PulseAudio server): every sink is an output
// device, with the id "pulse:" + the sink's name, and is recorded from its monitor source at
// the sink's own rate and channel count. Each stream has its own connection and thread, is
// pinned to its sink (never moved to another source) and asks for small fragments so that the
// capture sees audio every 20 ms.
#pragma once

#include <memory>

#include "system_audio/audio_host.h"

namespace system_audio {

std::unique_ptr<Host> make_pulse_host();

}  // namespace system_audio
