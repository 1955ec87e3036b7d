// Replaces the global operator new for the test binary that links this file. Kept in a file of its
// own so the compiler never sees malloc and delete together.
#include "alloc_tracking.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> tracking{false};
std::atomic<std::size_t> largest{0};
}  // namespace

namespace alloc_tracking {
void start() {
  largest = 0;
  tracking = true;
}
std::size_t stop() {
  tracking = false;
  return largest.load();
}
}  // namespace alloc_tracking

void* operator new(std::size_t n) {
  if (tracking.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load();
    while (n > seen && !largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
