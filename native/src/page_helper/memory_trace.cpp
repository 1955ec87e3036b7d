/*
 * Looks up the trace path in the environment, treating empty as unset; other builds return null.
 */
#include "page_helper/memory_trace.h"

#include <cstdlib>

namespace page_helper {

const char* memory_trace_file() {
#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
  const char* path = std::getenv("VEV_MEMORY_TRACE");
  return path && *path ? path : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace page_helper
