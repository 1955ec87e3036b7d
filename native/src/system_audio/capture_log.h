// The capture's own log: every message goes as one line to standard error, prefixed
// "[system-audio] ", and, when the file could be opened, to "system-audio.log" in the app's
// log folder as "<seconds since 1970> <message>". The file is checked against its size limit
// only when a capture starts, and deleted whole when it is over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace system_audio {

inline constexpr const char* kCaptureLogName = "system-audio.log";
inline constexpr std::uintmax_t kCaptureLogLimit = 1'000'000;

class CaptureLogFile;

// Shared by the start, the capture thread and every stream's error callback; null when no file
// could be opened (the lines then go to standard error only).
using CaptureLog = std::shared_ptr<CaptureLogFile>;

// Opens (creating the folder and the file as needed) the log in `folder`; deletes the file first
// when it is larger than the limit. Never fails: any failure gives a null log.
CaptureLog open_capture_log(const std::optional<std::filesystem::path>& folder);

// Writes one line; failures to write are ignored.
void log_line(const CaptureLog& log, std::string_view message);

}  // namespace system_audio
