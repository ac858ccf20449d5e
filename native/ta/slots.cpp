// The counted allocation wrappers of the slot toolkit.
#include <atomic>
#include <cstdint>

#include "frame.h"
#include "slots.h"

namespace tn::ta {

#if TN_TA_COUNTERS
namespace {
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_bytes{0};
}  // namespace

namespace testing {
int64_t allocation_count() noexcept { return g_allocations.load(std::memory_order_relaxed); }
int64_t allocated_bytes() noexcept { return g_bytes.load(std::memory_order_relaxed); }
}  // namespace testing
#endif

void* ta_alloc(size_t bytes) noexcept {
#if TN_TA_COUNTERS
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
#endif
  return tn::xmalloc(bytes);
}

void* ta_calloc(size_t count, size_t size) noexcept {
#if TN_TA_COUNTERS
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0 || count <= SIZE_MAX / size) {
    g_bytes.fetch_add(static_cast<int64_t>(count * size), std::memory_order_relaxed);
  }
#endif
  // An absurd count is refused here, before the platform allocator sees it.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return tn::xcalloc(count, size);
}

void ta_free(void* p) noexcept { tn::xfree(p); }

}  // namespace tn::ta
