// ADR (the exact mean of high − low, int128 so no window overflows) and ROGERSSATCHELL (exact logarithms of
// the bar's tick ratios on a ring sum that re-sums as soon as a bar below one tick leaves the window).
#include "exact.h"
#include "ma.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Both states keep a running sum over n bars and divide by n on output, ADR in integers and
// ROGERSSATCHELL in double-double. They differ in warm-up: ADR writes a number from the first bar,
// while ROGERSSATCHELL writes NaN until n terms are in.
constexpr double kNaN = __builtin_nan("");

struct AdrState {
  TaWideRing ring;
  int32_t n;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    scale = s;
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    // Widening high before the subtraction keeps the difference from overflowing int64.
    ring.push(i128{r->high} - r->low);
    // Before n bars the partial sum is still divided by n: with n = 2, scale 1 and ranges 3 and 4,
    // the outputs are 1.5 and then 3.5.
    out[0] = exact_ratio_to_double(ring.sum, i128{n} * scale);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const AdrState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    n = src.n;
    scale = src.scale;
    return 0;
  }
};

struct RogersSatchellState {
  TaRingSum terms;
  DoubleDouble a;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    double m = static_cast<double>(p->mantissa[1]);
    a = p->denominator[1] == 1 ? DoubleDouble{m, 0.0} : dd_div({m, 0.0}, {static_cast<double>(p->denominator[1]), 0.0});
    return ta_ring_sum_init(&terms, n);
  }
  void update(const TaRow* r, double* out) noexcept {
    // A bar with a price below one tick has no usable logarithm. Its NaN is pushed rather than
    // skipped, so the window keeps counting bars.
    DoubleDouble t{kNaN, 0.0};
    if (r->open >= 1 && r->high >= 1 && r->low >= 1 && r->close >= 1) {
      // A bar that opens at its low and closes at its high adds 0, since each product then has a
      // factor log 1.
      t = dd_add(dd_mul(exact_log_ratio(r->high, r->close), exact_log_ratio(r->high, r->open)),
                 dd_mul(exact_log_ratio(r->low, r->close), exact_log_ratio(r->low, r->open)));
    }
    ta_ring_sum_push(&terms, t);
    if (terms.pushes < n) {
      out[0] = kNaN;
      return;
    }
    DoubleDouble v = dd_sqrt(dd_div(dd_mul(a, terms.sum), {static_cast<double>(n), 0.0}));
    out[0] = v.hi + v.lo;
  }
  void release() noexcept { ta_ring_sum_release(&terms); }
  int32_t copy_from(const RogersSatchellState& src) noexcept {
    if (ta_ring_sum_copy(&terms, src.terms) != 0) return -4;
    a = src.a;
    n = src.n;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"ADR", ta_state_slots<AdrState>(nullptr), nullptr},
    {"ROGERSSATCHELL", ta_state_slots<RogersSatchellState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsVolatilityRange = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
