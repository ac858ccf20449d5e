// What the market-analytics exports share: recorded-array shorthands and the pooled block run whose tasks
// report an allocation failure through a flag instead of an exception.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "frame.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn::surfaces {

inline RecordedArray rec_f64(const char* name, const double* p, int64_t len) noexcept {
  return p != nullptr ? RecordedArray{name, p, nullptr, len} : RecordedArray{name, nullptr, nullptr, 0};
}
inline RecordedArray rec_i32(const char* name, const int32_t* p, int64_t len) noexcept {
  return p != nullptr ? RecordedArray{name, nullptr, p, len} : RecordedArray{name, nullptr, nullptr, 0};
}

// Runs task(b) for every block on the whole pool (tn_set_threads caps it). A task returns false when it ran
// out of memory; the result is true when every task succeeded. The pool's first construction may throw
// std::bad_alloc, which the export's guard reports.
template <class F>
bool run_blocks(int64_t nblocks, F&& task) {
  ThreadPool& pool = thread_pool();
  std::atomic<bool> failed{false};
  parallel_for(pool, nblocks, 0, [&](int64_t b) noexcept {
    bool ok;
    try {
      ok = task(b);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) failed.store(true, std::memory_order_relaxed);
  });
  return !failed.load(std::memory_order_relaxed);
}

// Neumaier's compensated sum from zero; NaN terms are skipped.
struct Neumaier {
  double s = 0.0, c = 0.0;
  void add(double x) noexcept {
    if (x != x) return;
    const double t = s + x;
    if (__builtin_fabs(s) >= __builtin_fabs(x)) {
      c += (s - t) + x;
    } else {
      c += (x - t) + s;
    }
    s = t;
  }
  double value() const noexcept { return s + c; }
};

}  // namespace tn::surfaces
