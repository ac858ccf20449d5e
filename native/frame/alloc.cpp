// Internal allocation helpers and the allocation-failure injection that tests use.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "frame.h"

namespace tn {
namespace testing {
namespace {
// -1: off. k >= 0: allocations still allowed before the one that fails.
constinit std::atomic<int64_t> g_fail_after{-1};
}  // namespace

void fail_allocations_after(int64_t k) noexcept { g_fail_after.store(k < 0 ? -1 : k, std::memory_order_relaxed); }

bool allocation_should_fail() noexcept {
  if (g_fail_after.load(std::memory_order_relaxed) < 0) return false;
  // Count down; the allocation that takes the counter from 0 to -1 is the one that fails.
  return g_fail_after.fetch_sub(1, std::memory_order_relaxed) == 0;
}

namespace {
#if defined(NDEBUG)
constinit std::atomic<bool> g_debug_checks{false};
#else
constinit std::atomic<bool> g_debug_checks{true};
#endif
}  // namespace

void set_debug_checks(bool enabled) noexcept { g_debug_checks.store(enabled, std::memory_order_relaxed); }

double mul_add_probe(double a, double b, double c) noexcept { return a * b + c; }
}  // namespace testing

void debug_check(bool ok, const char* line) noexcept {
  if (!ok && testing::g_debug_checks.load(std::memory_order_relaxed)) fatal(line);
}

void* xmalloc(std::size_t bytes) noexcept {
  if (testing::allocation_should_fail()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* xcalloc(std::size_t count, std::size_t size) noexcept {
  if (testing::allocation_should_fail()) return nullptr;
  if (count == 0 || size == 0) return std::calloc(1, 1);
  return std::calloc(count, size);
}

void xfree(void* p) noexcept { std::free(p); }

void* xaligned_alloc(std::size_t align, std::size_t bytes) noexcept {
  if (testing::allocation_should_fail()) return nullptr;
  if (bytes > SIZE_MAX - align) return nullptr;
  std::size_t rounded = bytes < align ? align : (bytes + align - 1) / align * align;
  return std::aligned_alloc(align, rounded);
}

}  // namespace tn
