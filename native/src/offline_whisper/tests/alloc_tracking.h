// Records the largest single allocation made through operator new between start() and stop(), to
// show that numbers declared inside a file never size an allocation.
#pragma once

#include <cstddef>

namespace alloc_tracking {
void start();
std::size_t stop();  // the largest request seen since start()
}  // namespace alloc_tracking
