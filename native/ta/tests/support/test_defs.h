// Test-only catalogue definitions that run through the real call and stream paths: TESTSUM, a windowed
// sum of x0 (output 0) and the difference x0 - x1 (output 1), with every slot; and variants with only a
// batch, a declining batch, a fast batch that declines on a flag, and a batch that writes garbage into the
// warm-up. Slot calls are counted so the tests can see which route ran.
#pragma once

#include <atomic>
#include <bit>
#include <cstring>

#include "catalogue.h"
#include "exact.h"
#include "nan.h"
#include "slots.h"

namespace tn::ta::testing {

struct SlotCounts {
  std::atomic<int64_t> fast{0}, batch{0}, create{0}, free{0};  // per symbol, never per bar
  void reset() {
    fast = 0;
    batch = 0;
    create = 0;
    free = 0;
  }
};
inline SlotCounts& slot_counts() {
  static SlotCounts c;
  return c;
}

struct SumState {
  TaBuffer<int64_t> ring;
  int64_t head = 0, count = 0, sum = 0, scale = 1;
  int32_t n = 1;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = static_cast<int32_t>(p->value[0]);
    scale = s;
    return ring.allocate(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    if (count >= n) sum -= ring.data[head];
    ring.data[head] = r->x0;
    sum += r->x0;
    head = head + 1 == n ? 0 : head + 1;
    ++count;
    out[0] = exact_ratio_to_double(sum, scale);
    out[1] = exact_ratio_to_double(static_cast<i128>(r->x0) - r->x1, scale);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const SumState& o) noexcept {
    if (copy_buffer(&ring, o.ring) != 0) return -4;
    head = o.head;
    count = o.count;
    sum = o.sum;
    scale = o.scale;
    n = o.n;
    return 0;
  }
};

using SumSlots = TaStateSlots<SumState>;

inline int32_t sum_lookback(const TaParams* p) noexcept { return static_cast<int32_t>(p->value[0]) - 1; }
inline void* counted_create(const TaParams* p, int64_t scale) noexcept {
  slot_counts().create.fetch_add(1, std::memory_order_relaxed);
  return SumSlots::create(p, scale);
}
inline void counted_free(void* s) noexcept {
  slot_counts().free.fetch_add(1, std::memory_order_relaxed);
  SumSlots::free(s);
}
inline int32_t counted_batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  slot_counts().batch.fetch_add(1, std::memory_order_relaxed);
  return SumSlots::batch(s, p, scale, nbar);
}
inline int32_t declining_batch(const TaSeries*, const TaParams*, int64_t, int64_t) noexcept {
  slot_counts().batch.fetch_add(1, std::memory_order_relaxed);
  return 0;
}
// Declines when parameter 1 ("flag") is non-zero.
inline bool flag_fast_batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  slot_counts().fast.fetch_add(1, std::memory_order_relaxed);
  if (p->value[1] != 0) return false;
  return SumSlots::batch(s, p, scale, nbar) == 1;
}
// The batch result, then numbers over the warm-up and NaNs with payloads and a negative sign.
inline int32_t garbage_batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  int32_t rc = SumSlots::batch(s, p, scale, nbar);
  for (int k = 0; k < 2; ++k) {
    if (!s->out[k]) continue;
    for (int64_t b = 0; b < nbar && b < 3; ++b) s->out[k][b] = 12345.0;
    for (int64_t b = 3; b < nbar; b += 5) s->out[k][b] = std::bit_cast<double>(0xfff8000000000abcULL);
  }
  return rc;
}

enum class SumVariant { kFull, kBatchOnly, kDeclining, kFlagFast, kGarbage };

inline TaFunctionDef sum_def(SumVariant v) {
  TaFunctionDef d{};
  d.name = "TESTSUM";
  d.group = "Math Operators";
  d.description = "Test windowed sum";
  d.inputs = kInClose | kInX0 | kInX1;
  d.x0_default = 4;
  d.x1_default = 1;
  d.nparams = 2;
  d.params[0] = {"timeperiod", 0, 3, 1, 100};
  d.params[1] = {"flag", 1, 0, 0, 1};
  d.noutputs = 2;
  d.outputs[0] = {"sum", 0};
  d.outputs[1] = {"diff", 0};
  d.exactness = 1;
  d.flags = 3;
  d.slots = TaSlots{sum_lookback, nullptr,        counted_create, SumSlots::update, counted_free,
                    SumSlots::clone, SumSlots::copy, counted_batch, nullptr};
  switch (v) {
    case SumVariant::kFull: break;
    case SumVariant::kBatchOnly: break;
    case SumVariant::kDeclining: d.slots.batch = declining_batch; break;
    case SumVariant::kFlagFast: d.slots.fast_batch = flag_fast_batch; break;
    case SumVariant::kGarbage: d.slots.batch = garbage_batch; break;
  }
  return d;
}

}  // namespace tn::ta::testing
