// AD and ADOSC (the accumulation/distribution line in double-double volume units), OBV (an exact int128
// running total), ATR and NATR (Wilder's average of the true range, coefficient first as in the exact
// engine) and TRANGE (the exact true range over the scale).
#include <algorithm>
#include <cmath>

#include "exact.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");

// line += (2C − H − L)·V / (H − L); a bar with H = L leaves the line alone.
inline void ad_step(DoubleDouble* line, const TaRow* r) noexcept {
  if (r->high == r->low) return;
  // The cast comes before the doubling, so 2·C is formed in 128 bits. With H 10, L 6, C 9 and V 20
  // the step is (18 − 16)·20 / 4 = 10.
  i128 m = (2 * i128{r->close} - r->high - r->low) * r->volume;
  *line = dd_add(*line, dd_div(dd_from_int128(m), {static_cast<double>(r->high - r->low), 0.0}));
}

struct AdState {
  DoubleDouble line;
  void init(const TaParams*, int64_t) noexcept { line = {0.0, 0.0}; }
  void update(const TaRow* r, double* out) noexcept {
    ad_step(&line, r);
    out[0] = line.hi + line.lo;
  }
};

struct AdoscState {
  DoubleDouble line, fast, slow, af, as;
  int64_t seen;

  void init(const TaParams* p, int64_t) noexcept {
    *this = AdoscState{};
    af = dd_div({2.0, 0.0}, {static_cast<double>(ta_int_param(p, 0)) + 1.0, 0.0});
    as = dd_div({2.0, 0.0}, {static_cast<double>(ta_int_param(p, 1)) + 1.0, 0.0});
  }
  void update(const TaRow* r, double* out) noexcept {
    ad_step(&line, r);
    if (seen == 0) {
      // Both averages start at the first line value, so the first output is 0 and there is no NaN
      // phase.
      fast = slow = line;
    } else {
      fast = dd_add(fast, dd_mul(af, dd_sub(line, fast)));
      slow = dd_add(slow, dd_mul(as, dd_sub(line, slow)));
    }
    seen += 1;
    DoubleDouble d = dd_sub(fast, slow);
    out[0] = d.hi + d.lo;
  }
};

// The total is int128: 2^46 volumes over any admissible series stay exact.
struct ObvState {
  i128 total;
  int64_t previous, seen;
  void init(const TaParams*, int64_t) noexcept { *this = ObvState{}; }
  void update(const TaRow* r, double* out) noexcept {
    // The direction comes from x0, not from close. Values 5, 7, 7, 6 with volumes 10, 20, 30, 5
    // give 10, 30, 30, 25: the first bar seeds the total and an equal x0 leaves it alone.
    if (seen == 0) {
      total = r->volume;
    } else if (r->x0 > previous) {
      total += r->volume;
    } else if (r->x0 < previous) {
      total -= r->volume;
    }
    previous = r->x0;
    seen += 1;
    out[0] = exact_ratio_to_double(total, 1);
  }
};

template <int Natr>
struct AtrState {
  DoubleDouble atr, alpha, beta;
  double previous, sum;
  // Counts bars up to n + 1 and then stops, which keeps update() on the recurrence from there on.
  int64_t seen;
  int32_t n;
  int64_t scale;
  DoubleDouble inv_scale;

  void init(const TaParams* p, int64_t sc) noexcept {
    *this = AtrState{};
    n = ta_int_param(p, 0);
    DoubleDouble dn{static_cast<double>(n), 0.0};
    alpha = dd_div({1.0, 0.0}, dn);
    beta = dd_div({static_cast<double>(n) - 1.0, 0.0}, dn);
    scale = sc;
    inv_scale = dd_reciprocal(static_cast<double>(sc));
  }
  void update(const TaRow* r, double* out) noexcept {
    double h = static_cast<double>(r->high), l = static_cast<double>(r->low), c = static_cast<double>(r->close);
    out[0] = kNaN;
    if (seen == 0) {
      previous = c;
      seen = 1;
      return;
    }
    double tr = std::max(h - l, std::max(std::fabs(h - previous), std::fabs(l - previous)));
    previous = c;
    // The first bar gives only a close. Bars 2 to n add their ranges and bar n + 1 adds the nth,
    // so the seed is a plain mean of n ranges; with n = 14 the first value comes on bar 15.
    if (seen < n) {
      sum += tr;
      seen += 1;
      return;
    }
    if (seen == n) {
      sum += tr;
      atr = dd_div({sum, 0.0}, {static_cast<double>(n), 0.0});
      seen += 1;
    } else {
      // With n = 4, an average of 8 and a new range of 12 this is 0.75·8 + 0.25·12 = 9.
      atr = dd_add(dd_mul(beta, atr), dd_mul(alpha, {tr, 0.0}));
    }
    if (Natr) {
      // The average has already been advanced, so a zero close affects this row's output only. In
      // the ratio below both terms are in ticks and the scale cancels.
      if (r->close == 0) {
        out[0] = 0.0;
        return;
      }
      DoubleDouble q = dd_div(dd_mul_d(atr, 100.0), {c, 0.0});
      out[0] = q.hi + q.lo;
    } else {
      out[0] = dd_to_price(atr, scale, inv_scale);
    }
  }
};

struct TrangeState {
  int64_t previous, seen, scale;
  void init(const TaParams*, int64_t sc) noexcept {
    previous = 0;
    seen = 0;
    scale = sc;
  }
  void update(const TaRow* r, double* out) noexcept {
    seen += 1;
    if (seen == 1) {
      out[0] = kNaN;
    } else {
      int64_t a = r->low - previous, b = r->high - previous;
      // A gap counts towards the range: with previous 10, high 9 and low 7 the distances are 3 and
      // 1 and the bar's own range is 2, so the result is 3. The work stays in integers until the
      // one division by scale.
      int64_t tr = std::max(a < 0 ? -a : a, std::max(b < 0 ? -b : b, r->high - r->low));
      out[0] = exact_ratio_to_double(tr, scale);
    }
    previous = r->close;
  }
};

constexpr TaSlotRow kRows[] = {
    {"AD", TaFlatStateSlots<AdState>::slots(nullptr), nullptr},
    {"ADOSC", TaFlatStateSlots<AdoscState>::slots(nullptr), nullptr},
    {"ATR", TaFlatStateSlots<AtrState<0>>::slots(nullptr), nullptr},
    {"NATR", TaFlatStateSlots<AtrState<1>>::slots(nullptr), nullptr},
    {"OBV", TaFlatStateSlots<ObvState>::slots(nullptr), nullptr},
    {"TRANGE", TaFlatStateSlots<TrangeState>::slots(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsVolumeRange = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
