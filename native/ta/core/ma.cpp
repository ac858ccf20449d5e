// Weights of the exponential smoothing component and coefficients of T3, and the exact reading of
// multipliers.
#include "ma.h"

#include <cmath>

#include "exact.h"
#include "rolling.h"

namespace tn::ta {

namespace {

void core_init(TaEmaCore* c, int32_t n, DoubleDouble alpha, DoubleDouble beta) noexcept {
  *c = TaEmaCore{};
  // The reset above leaves weights.whole at 0, which makes the update use alpha and beta.
  c->alpha = alpha;
  c->beta = beta;
  c->period = n;
}

}  // namespace

void ta_ema_init(TaEmaCore* c, int32_t n) noexcept {
  *c = TaEmaCore{};
  // For n = 9 the weights are built from 2 and 10; they stay an unreduced pair, and alpha and beta
  // are not used.
  c->weights = dd_smoothing(2.0, static_cast<double>(n) + 1.0);
  c->period = n;
}

void ta_rma_init(TaEmaCore* c, int32_t n) noexcept {
  double dn = static_cast<double>(n);
  // Beta is its own quotient, not 1 - alpha, so each is rounded once: 1/14 and 13/14 for n = 14.
  core_init(c, n, dd_div({1.0, 0.0}, {dn, 0.0}), dd_div({dn - 1.0, 0.0}, {dn, 0.0}));
}

bool ta_ring_sum_init(TaRingSum* r, int32_t n) noexcept {
  // At least one slot, so that the write index is valid even for n = 0.
  r->capacity = n > 1 ? n : 1;
  r->write = 0;
  r->pushes = 0;
  r->sum = {0.0, 0.0};
  r->resync = 0;
  return r->buf.allocate(r->capacity);
}

namespace {

// The sum of the `count` most recent values, oldest first.
DoubleDouble resum(const TaRingSum* r, int64_t count) noexcept {
  DoubleDouble s{0.0, 0.0};
  // write is the next slot to be replaced. With capacity 5, write 2 and count 4, the start wraps
  // from -2 to 3 and the order is 3, 4, 0, 1.
  int64_t start = r->write - count;
  if (start < 0) start += r->capacity;
  for (int64_t k = 0; k < count; ++k) {
    int64_t at = start + k;
    if (at >= r->capacity) at -= r->capacity;
    s = dd_add(s, r->buf.data[at]);
  }
  return s;
}

}  // namespace

DoubleDouble ta_ring_sum_push(TaRingSum* r, DoubleDouble x) noexcept {
  bool was_full = r->pushes >= r->capacity;
  // The leaving value must be read before its slot is overwritten.
  DoubleDouble old = r->buf.data[r->write];
  r->buf.data[r->write] = x;
  r->write = r->write + 1 == r->capacity ? 0 : r->write + 1;
  r->pushes += 1;
  if (r->capacity <= 64) {
    r->sum = resum(r, r->pushes < r->capacity ? r->pushes : r->capacity);
  } else if (!was_full) {
    r->sum = dd_add(r->sum, x);
  } else if (!std::isfinite(old.hi) || !std::isfinite(old.lo)) {
    r->sum = resum(r, r->capacity);
  } else if (++r->resync == r->capacity) {
    r->resync = 0;
    r->sum = resum(r, r->capacity);
  } else {
    r->sum = dd_sub(dd_add(r->sum, x), old);
  }
  return old;
}

int32_t ta_ring_sum_copy(TaRingSum* dst, const TaRingSum& src) noexcept {
  if (dst == &src) return 0;
  // On failure the counters and sum of dst stay as they were.
  if (!ta_take_buffer(&dst->buf, src.buf)) return -4;
  dst->capacity = src.capacity;
  dst->write = src.write;
  dst->pushes = src.pushes;
  dst->sum = src.sum;
  dst->resync = src.resync;
  return 0;
}

void ta_ring_sum_release(TaRingSum* r) noexcept { r->buf.release(); }

DoubleDouble ta_param_dd(const TaParams* p, int32_t i) noexcept {
  int64_t m = p->mantissa[i], d = p->denominator[i];
  constexpr int64_t kExact = int64_t{1} << 53;
  // Integers up to 2^53 in magnitude are exact doubles; 2^53 + 1 would be rounded by the plain
  // cast.
  DoubleDouble num = m >= -kExact && m <= kExact ? DoubleDouble{static_cast<double>(m), 0.0} : dd_from_int128(m);
  if (d == 1) return num;
  return dd_div(num, {static_cast<double>(d), 0.0});
}

void ta_t3_coefficients(DoubleDouble a, DoubleDouble c[4]) noexcept {
  DoubleDouble a2 = dd_mul(a, a);
  DoubleDouble a3 = dd_mul(a2, a);
  // The four coefficients sum to 1, so a constant input keeps its level: a = 0.7 gives -0.343,
  // 2.499, -6.069 and 4.913.
  c[0] = dd_neg(a3);
  c[1] = dd_add(dd_mul_d(a2, 3.0), dd_mul_d(a3, 3.0));
  c[2] = dd_add(dd_add(dd_neg(dd_mul_d(a, 3.0)), dd_neg(dd_mul_d(a2, 6.0))), dd_neg(dd_mul_d(a3, 3.0)));
  c[3] = dd_add(dd_mul_d(a2, 3.0), dd_add(a3, dd_add(dd_mul_d(a, 3.0), {1.0, 0.0})));
}

}  // namespace tn::ta
