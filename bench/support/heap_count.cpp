/*
 * Replaces the global allocation operators with malloc-based ones that keep live and peak byte
 * totals while counting is on. All forms go through counted and uncounted, and the totals are
 * atomics shared by every thread.
 */
#include "support/heap_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> gLive{0}, gPeak{0};
std::atomic<bool> gCounting{false};

void* counted(std::size_t n) {
  // malloc(0) may return null, which would be taken for a failure, so at least one byte is asked
  // for.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (!gCounting.load(std::memory_order_relaxed)) return p;
  const auto size = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t live = gLive.fetch_add(size) + size;
  int64_t peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once this thread's value is stored or another
  // thread has stored a higher one.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  // The size must be read before the block is freed.
  if (gCounting.load(std::memory_order_relaxed)) gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted(n);
}
void* operator new[](std::size_t n) {
  return counted(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}

namespace tn::bench {

void startHeapCount() {
  // The totals are cleared before counting is switched on.
  gLive = 0;
  gPeak = 0;
  gCounting = true;
}

void stopHeapCount() {
  gCounting = false;
}

int64_t heapLive() {
  return gLive.load();
}

int64_t heapPeak() {
  return gPeak.load();
}

void resetHeapPeak() {
  gPeak.store(gLive.load());
}

}  // namespace tn::bench
