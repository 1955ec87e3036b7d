// Where the page helper appends its memory trace (what the engine's heap and the process hold
// around each collection): the file that VEV_MEMORY_TRACE names, in development and test builds
// only. A release build ignores the variable, so nothing in a user's environment makes the
// page's process write wherever it points.
#pragma once

namespace page_helper {

// The file to append to, or null when there is none (or the build takes no trace).
const char* memory_trace_file();

}  // namespace page_helper
