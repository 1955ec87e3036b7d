// The fs plugin's whole-file hand-over: a whole file read or written through the page helper in
// the page's process (ShellHost::hand_over_file), and through the call only where it cannot.
// Either way the file goes only to (or comes only from) the page that asked: its number means
// nothing to a page loaded since, so for a reload meanwhile the file is closed and the call
// rejected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/core/plugin.h"
#include "shell/plugins/support.h"

namespace shell::plugins::fs_files {

// Resolves and checks the call's path, on the blocking pool: the canonical path or the refusal.
using CheckedPath = std::function<Expected<std::filesystem::path>()>;

// A whole file for the page in `window` (read_file with "handOver"): handed to the page's
// helper as the open file, which reads it there in one piece; the bytes travel through the answer
// only when the helper cannot take it. `current` is the call's Invoke::current.
Task hand_over(ShellHost* host, AppHandle app, Responder responder, std::string window, std::uint64_t id,
               std::function<bool()> current, CheckedPath check);

// A whole file from the page in `window` (write_file with "x-fs-hand-over"): the page's helper
// writes the bytes the page holds under `id` into the temporary of an atomic replacement, which
// is then flushed and renamed as any write is. Where the helper cannot, the answer asks the page
// to send the bytes in the call. A page reloaded meanwhile writes nothing: the temporary is
// closed and removed, the target stays as it was.
Task take_over(ShellHost* host, AppHandle app, Responder responder, std::string window, std::uint64_t id,
               std::function<bool()> current, CheckedPath check);

}  // namespace shell::plugins::fs_files
