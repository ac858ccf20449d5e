// Realized-volatility estimators from exact logarithms of tick ratios: RV, BIPOWER, PARKINSON and
// GARMANKLASS on one state with an estimator code, and YANGZHANG. Bars with a price below one tick give no
// sample and NaN; the window holds the last samples of valid bars.
#include "exact.h"
#include "ma.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");
// Each constant is a sum of two doubles, where the small second part holds digits that the first
// cannot. Both parts must be changed together.
constexpr DoubleDouble kFourLn2{2.772588722239781, 9.276187255385198e-17};
constexpr DoubleDouble kTwoLn2MinusOne{0.38629436111989063, -9.130214954331836e-18};
constexpr DoubleDouble kHalfPi{1.5707963267948966, 6.123233995736766e-17};

// The annualisation factor: the numerator as a double over the denominator.
DoubleDouble annualization(const TaParams* p) noexcept {
  // A denominator of 1 skips the division and returns the numerator as it is.
  double m = static_cast<double>(p->mantissa[1]);
  if (p->denominator[1] == 1) return {m, 0.0};
  return dd_div({m, 0.0}, {static_cast<double>(p->denominator[1]), 0.0});
}

inline DoubleDouble ln_ratio(int64_t a, int64_t b) noexcept { return exact_log_ratio(a, b); }

// Codes: 0 RV, 1 BIPOWER, 2 PARKINSON, 3 GARMANKLASS.
template <int Code>
struct RvState {
  TaRingSum samples;
  // Used by BIPOWER alone: the size of the latest valid return, with previous_pushes telling
  // whether there has been one yet.
  DoubleDouble previous_abs;
  int64_t previous_pushes;
  // The close of the latest bar seen, whether valid or not.
  int64_t pc, seen;
  int32_t n;
  DoubleDouble a;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    previous_abs = {0.0, 0.0};
    previous_pushes = 0;
    pc = seen = 0;
    a = annualization(p);
    // BIPOWER multiplies neighbouring returns, so n returns give n - 1 products: a period of 20
    // needs 19 slots.
    return ta_ring_sum_init(&samples, Code == 1 ? n - 1 : n);
  }
  void update(const TaRow* r, double* out) noexcept {
    // NaN is written first, so each early return below leaves the bar without a value.
    out[0] = kNaN;
    seen += 1;
    DoubleDouble sample;
    if (Code <= 1) {
      int64_t prev = pc;
      // The close is stored before it is checked, so one bad close costs two bars: closes of 100,
      // 0 and 105 give no sample on the second bar or on the third.
      pc = r->close;
      if (seen == 1 || r->close < 1 || prev < 1) return;
      DoubleDouble x = ln_ratio(r->close, prev);
      if (Code == 0) {
        sample = dd_sqr(x);
      } else {
        DoubleDouble ax = dd_abs(x), before = previous_abs;
        bool had = previous_pushes > 0;
        // The first return only primes the pair. A skipped bar leaves this value alone, so the
        // next product joins the valid returns on either side of the break.
        previous_abs = ax;
        previous_pushes += 1;
        if (!had) return;
        sample = dd_mul(ax, before);
      }
    } else if (Code == 2) {
      if (r->low < 1 || r->high < 1) return;
      sample = dd_div(dd_sqr(ln_ratio(r->high, r->low)), kFourLn2);
    } else {
      if (r->open < 1 || r->high < 1 || r->low < 1 || r->close < 1) return;
      DoubleDouble h = ln_ratio(r->high, r->low), c = ln_ratio(r->close, r->open);
      // When the high and low enclose the open and close, the size of h is at least that of c, and
      // since 0.5 exceeds 0.386 the sample does not go negative before the later square root.
      sample = dd_sub(dd_mul_d(dd_sqr(h), 0.5), dd_mul(kTwoLn2MinusOne, dd_sqr(c)));
    }
    ta_ring_sum_push(&samples, sample);
    // Skipped bars do not empty the window, so once it has filled, the next valid bar after a
    // break has a value at once.
    if (samples.pushes < samples.capacity) return;
    // The divisor is the capacity and not n, which matters for BIPOWER, where the window holds n -
    // 1 products.
    DoubleDouble mean = dd_div(samples.sum, {static_cast<double>(samples.capacity), 0.0});
    if (Code == 1) mean = dd_mul(mean, kHalfPi);
    // The annualisation factor multiplies the variance inside the root, so the volatility grows
    // with its square root.
    DoubleDouble v = dd_sqrt(dd_mul(mean, a));
    out[0] = v.hi + v.lo;
  }
  void release() noexcept { ta_ring_sum_release(&samples); }
  int32_t copy_from(const RvState& src) noexcept {
    // A failed copy returns before any scalar is overwritten.
    if (ta_ring_sum_copy(&samples, src.samples) != 0) return -4;
    previous_abs = src.previous_abs;
    previous_pushes = src.previous_pushes;
    pc = src.pc, seen = src.seen;
    n = src.n;
    a = src.a;
    return 0;
  }
};

// Keeps the three log terms of the last n valid bars and recomputes both variances from them on
// each valid bar, so no rounding error builds up over a long series.
struct YangZhangState {
  TaBuffer<DoubleDouble> ring[3];  // overnight, open-to-close, Rogers–Satchell
  // write is the next slot to fill and, once the rings are full, also the oldest entry.
  int32_t capacity, write, n;
  int64_t pushes, pc, seen;
  DoubleDouble a, k;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    capacity = n > 1 ? n : 1;
    write = 0;
    pushes = pc = seen = 0;
    a = annualization(p);
    double dn = static_cast<double>(n);
    DoubleDouble q = dd_div({dn + 1.0, 0.0}, {dn - 1.0, 0.0});
    // This is 0.34 / (1.34 + (n + 1) / (n - 1)). For n = 21 the quotient is 1.1, so k is 0.34 /
    // 2.44, about 0.139. The tiny second parts refine 0.34 and 1.34 beyond double precision.
    k = dd_div({0.34, -2.4424906541753444e-17}, dd_add(q, {1.34, -7.993605777301127e-17}));
    for (int i = 0; i < 3; ++i) {
      if (!ring[i].allocate(capacity)) {
        release();
        return false;
      }
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    seen += 1;
    int64_t prev = pc;
    pc = r->close;
    // pc has already moved on, so a bar with a bad close also spoils the overnight term of the
    // next bar.
    if (seen == 1 || prev < 1 || r->open < 1 || r->high < 1 || r->low < 1 || r->close < 1) return;
    DoubleDouble o = ln_ratio(r->open, prev), c = ln_ratio(r->close, r->open);
    DoubleDouble rs = dd_add(dd_mul(ln_ratio(r->high, r->close), ln_ratio(r->high, r->open)),
                             dd_mul(ln_ratio(r->low, r->close), ln_ratio(r->low, r->open)));
    // The three rings share one write index, so a slot holds terms of the same bar and the index
    // may advance only after all three are stored.
    ring[0].data[write] = o;
    ring[1].data[write] = c;
    ring[2].data[write] = rs;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    if (pushes < n) return;
    DoubleDouble sum[3] = {{0, 0}, {0, 0}, {0, 0}};
    // Starting at write walks from oldest to newest. The order is part of the result, since
    // rounded additions can differ when reordered.
    for (int32_t j = 0, at = write; j < capacity; ++j) {
      for (int i = 0; i < 3; ++i) sum[i] = dd_add(sum[i], ring[i].data[at]);
      at = at + 1 == capacity ? 0 : at + 1;
    }
    double dn = static_cast<double>(n);
    DoubleDouble mo = dd_div(sum[0], {dn, 0.0}), mc = dd_div(sum[1], {dn, 0.0});
    DoubleDouble so{0, 0}, sc{0, 0};
    for (int32_t j = 0, at = write; j < capacity; ++j) {
      so = dd_add(so, dd_sqr(dd_sub(ring[0].data[at], mo)));
      sc = dd_add(sc, dd_sqr(dd_sub(ring[1].data[at], mc)));
      at = at + 1 == capacity ? 0 : at + 1;
    }
    // The overnight and open-to-close terms are deviations from their own means and divide by n -
    // 1; the third term has no mean removed and divides by n.
    DoubleDouble vo = dd_div(so, {dn - 1.0, 0.0}), vc = dd_div(sc, {dn - 1.0, 0.0});
    DoubleDouble vrs = dd_div(sum[2], {dn, 0.0});
    // k weights the open-to-close variance and 1 - k the third term, while the overnight variance
    // enters whole.
    DoubleDouble s2 = dd_add(dd_add(vo, dd_mul(k, vc)), dd_mul(dd_sub({1.0, 0.0}, k), vrs));
    DoubleDouble v = dd_sqrt(dd_mul(s2, a));
    out[0] = v.hi + v.lo;
  }
  void release() noexcept {
    for (auto& x : ring) x.release();
  }
  int32_t copy_from(const YangZhangState& src) noexcept {
    for (int i = 0; i < 3; ++i) {
      if (!ta_take_buffer(&ring[i], src.ring[i])) return -4;
    }
    capacity = src.capacity, write = src.write, n = src.n;
    pushes = src.pushes, pc = src.pc, seen = src.seen;
    a = src.a, k = src.k;
    return 0;
  }
};

// The rows run in name order, so the codes read 1, 3, 2, 0. A name paired with the wrong code
// would still compile and return another estimator.
constexpr TaSlotRow kRows[] = {
    {"BIPOWER", ta_state_slots<RvState<1>>(nullptr), nullptr},
    {"GARMANKLASS", ta_state_slots<RvState<3>>(nullptr), nullptr},
    {"PARKINSON", ta_state_slots<RvState<2>>(nullptr), nullptr},
    {"RV", ta_state_slots<RvState<0>>(nullptr), nullptr},
    {"YANGZHANG", ta_state_slots<YangZhangState>(nullptr), nullptr},
};

}  // namespace

// A namespace-scope const has internal linkage by default, so extern is needed for other source
// files to link to the table.
extern const TaSlotTable kTaSlotsQuantRv = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
