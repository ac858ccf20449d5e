// Counts heap allocations of a benchmark binary: include in exactly one translation unit, which then replaces
// the global operator new.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tn::testing {
inline std::atomic<int64_t> gAllocations{0};
inline int64_t allocations() {
  return gAllocations.load(std::memory_order_relaxed);
}
}  // namespace tn::testing

#ifdef TN_COUNT_ALLOCATIONS
void* operator new(std::size_t n) {
  tn::testing::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  tn::testing::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
#endif
