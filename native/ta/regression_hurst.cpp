// REGBETA, REGALPHA and REGR2 (the least-squares fit of x0's simple returns on x1's over a window, summed
// afresh every bar in double-double) and HURST (the slope of ln σ of the k-lag differences against ln k,
// from exact per-lag sums).
#include "exact.h"
#include "rolling.h"
#include "ta_family.h"
#include "var_window.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");

// (x − p)/p as a double-double, 0 after a zero price.
DoubleDouble simple_return(int64_t x, int64_t p) noexcept {
  if (p == 0) return {0.0, 0.0};
  // The subtraction is done in integers before the division, so a small move between large prices
  // keeps its digits: 100 to 105 gives 5 / 100.
  return dd_quot_i64(x - p, p);
}

// Mode 0 REGBETA, 1 REGALPHA, 2 REGR2.
template <int Mode>
struct RegState {
  // xs holds the returns of x0, the fitted series, and ys those of x1, the explaining one. Both
  // share one write index.
  TaBuffer<DoubleDouble> xs, ys;
  int32_t capacity, write, n;
  int64_t pushes, previous_x, previous_y, seen;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    capacity = n > 1 ? n : 1;
    write = 0;
    pushes = previous_x = previous_y = seen = 0;
    if (!xs.allocate(capacity)) return false;
    if (ys.allocate(capacity)) return true;
    // If the second allocation fails, the first is given back so that a failed init holds nothing.
    xs.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    int64_t k = seen;
    seen = k + 1;
    // The first bar has no predecessor and only stores its prices, so n returns take n + 1 bars.
    if (k > 0) {
      xs.data[write] = simple_return(r->x0, previous_x);
      ys.data[write] = simple_return(r->x1, previous_y);
      write = write + 1 == capacity ? 0 : write + 1;
      pushes += 1;
    }
    previous_x = r->x0;
    previous_y = r->x1;
    if (pushes < capacity) return;
    DoubleDouble sx{0.0, 0.0}, sy = sx, sxx = sx, syy = sx, sxy = sx;
    // Once the rings are full, write is the oldest slot, so the sums run from oldest to newest.
    for (int32_t i = 0, at = write; i < capacity; ++i) {
      DoubleDouble x = xs.data[at], y = ys.data[at];
      sx = dd_add(sx, x);
      sy = dd_add(sy, y);
      sxx = dd_add(sxx, dd_mul(x, x));
      syy = dd_add(syy, dd_mul(y, y));
      sxy = dd_add(sxy, dd_mul(x, y));
      at = at + 1 == capacity ? 0 : at + 1;
    }
    double dn = static_cast<double>(n);
    // Both terms carry the same factor of n squared, which cancels in the ratios. For x returns 2
    // and 6 on y returns 1 and 3, dy = 2 * 10 - 16 = 4 and c = 2 * 20 - 32 = 8, so the slope is 2.
    DoubleDouble dy = dd_sub(dd_mul_d(syy, dn), dd_mul(sy, sy));
    DoubleDouble c = dd_sub(dd_mul_d(sxy, dn), dd_mul(sx, sy));
    DoubleDouble v{0.0, 0.0};
    if (Mode == 0) {
      // A flat x1 has no slope to fit, and the result stays 0 instead of dividing by zero.
      if (dy.hi != 0) v = dd_div(c, dy);
    } else if (Mode == 1) {
      // With dy at zero the slope counts as 0, so the intercept becomes the plain mean of x.
      // Otherwise it is (sx - slope * sy) / n; in the example above (8 - 2 * 4) / 2 = 0.
      DoubleDouble top = dy.hi == 0 ? sx : dd_sub(sx, dd_mul(dd_div(c, dy), sy));
      v = dd_div(top, {dn, 0.0});
    } else if (dy.hi != 0) {
      // dx is needed for REGR2 alone. If either series is flat the result is 0; the example has dx
      // = 2 * 40 - 64 = 16 and gives 64 / (4 * 16) = 1.
      DoubleDouble dx = dd_sub(dd_mul_d(sxx, dn), dd_mul(sx, sx));
      if (dx.hi != 0) v = dd_div(dd_mul(c, c), dd_mul(dy, dx));
    }
    out[0] = v.hi + v.lo;
  }
  void release() noexcept {
    xs.release();
    ys.release();
  }
  int32_t copy_from(const RegState& src) noexcept {
    if (!ta_take_buffer(&xs, src.xs) || !ta_take_buffer(&ys, src.ys)) return -4;
    capacity = src.capacity, write = src.write, n = src.n;
    pushes = src.pushes, previous_x = src.previous_x, previous_y = src.previous_y, seen = src.seen;
    return 0;
  }
};

const char* check_hurst(const TaParams* p) noexcept {
  // The limit leaves at least two differences at the longest lag: with timeperiod 10, maxlag 8 is
  // accepted and leaves 10 - 8 = 2, while 9 is refused.
  return ta_int_param(p, 1) >= ta_int_param(p, 0) - 1 ? "maxlag must be below timeperiod - 1" : nullptr;
}

// Holds two running sums per lag, adjusted by one difference in and one out on each bar, so the
// cost of a bar grows with the number of lags and not with the window.
struct HurstState {
  // The extra price is the one that has just left the window; update still needs it to take out
  // the differences it began.
  TaRing<int64_t> prices;  // the last n + 1 prices
  // Integer sums make each later subtraction exact, so nothing drifts however long the series
  // runs.
  TaBuffer<i128> s1, s2;   // per lag: Σd and Σd² over the window's k-lag differences
  TaBuffer<DoubleDouble> ln;
  DoubleDouble mean, sxx;
  int32_t n, lags;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    lags = ta_int_param(p, 1);
    // One slot more than the longest lag lets the arrays be indexed by k itself.
    if (!prices.init(n + 1) || !s1.allocate(lags + 1) || !s2.allocate(lags + 1) || !ln.allocate(lags + 1)) {
      release();
      return false;
    }
    DoubleDouble total{0.0, 0.0};
    for (int32_t k = 2; k <= lags; ++k) {
      ln.data[k] = dd_log({static_cast<double>(k), 0.0});
      total = dd_add(total, ln.data[k]);
    }
    // Lags run from 2 to lags, which makes lags - 1 values. Their mean and spread depend on the
    // parameters alone, so they are computed once here.
    mean = dd_div(total, {static_cast<double>(lags - 1), 0.0});
    sxx = {0.0, 0.0};
    for (int32_t k = 2; k <= lags; ++k) {
      DoubleDouble c = dd_sub(ln.data[k], mean);
      sxx = dd_add(sxx, dd_mul(c, c));
    }
    return true;
  }
  // The price j bars before the newest.
  int64_t back(int32_t j) const noexcept {
    // write points one past the newest price, and a negative position wraps to the end of the
    // ring. j may be at most n, the oldest price kept.
    int32_t at = prices.write - 1 - j;
    if (at < 0) at += prices.capacity;
    return prices.buf.data[at];
  }
  void update(const TaRow* r, double* out) noexcept {
    // c is the count before this push, and so the zero-based index of the new bar.
    int64_t c = prices.pushes, x = r->x0;
    prices.push(x);
    for (int32_t k = 2; k <= lags; ++k) {
      // A difference at lag k exists only once k earlier prices have been pushed.
      if (c >= k) {
        int64_t d = x - back(k);
        s1.data[k] += d;
        s2.data[k] += i128{d} * d;
      }
      // The window of n prices loses one difference per lag. With n = 10 and k = 3 it is back(7) -
      // back(10), the pair that begins at the price just dropped, and it must be read before the
      // next push overwrites that price.
      if (c >= n) {
        int64_t d = back(n - k) - back(n);
        s1.data[k] -= d;
        s2.data[k] -= i128{d} * d;
      }
    }
    // The first value comes with the nth price.
    if (c + 1 < n) {
      out[0] = kNaN;
      return;
    }
    DoubleDouble sxy{0.0, 0.0};
    for (int32_t k = 2; k <= lags; ++k) {
      int32_t m = n - k;
      TaWide v = ta_wide_diff(m, s2.data[k], s1.data[k], s1.data[k]);
      // The test is made on the exact integer form of the variance, before any rounding. Prices
      // rising by 5 each bar have equal differences at each lag, hence zero variance and no
      // logarithm, and the bar's result is 0 as a whole.
      if (v.wide ? v.wide_value == i256(0) : v.narrow == 0) {
        out[0] = 0.0;
        return;
      }
      // v is the variance times m squared, so that factor is divided out here.
      DoubleDouble var = dd_div(v.dd(), {static_cast<double>(m) * static_cast<double>(m), 0.0});
      // Half the logarithm of the variance is the logarithm of the standard deviation, which saves
      // a square root.
      DoubleDouble y = dd_mul_d(dd_log(var), 0.5);
      // y need not be centred: the centred ln k values sum to zero, so a constant added to each y
      // would leave the slope unchanged.
      sxy = dd_add(sxy, dd_mul(dd_sub(ln.data[k], mean), y));
    }
    DoubleDouble h = dd_div(sxy, sxx);
    out[0] = h.hi + h.lo;
  }
  void release() noexcept {
    prices.release();
    s1.release();
    s2.release();
    ln.release();
  }
  int32_t copy_from(const HurstState& src) noexcept {
    // The copies run in order and stop at the first failure, leaving the scalars below untouched.
    if (prices.copy_from(src.prices) != 0 || !ta_take_buffer(&s1, src.s1) || !ta_take_buffer(&s2, src.s2) ||
        !ta_take_buffer(&ln, src.ln)) {
      return -4;
    }
    mean = src.mean, sxx = src.sxx;
    n = src.n, lags = src.lags;
    return 0;
  }
};

// Only HURST has a parameter check; its two parameters limit each other, while the regressions
// read just a period.
constexpr TaSlotRow kRows[] = {
    {"HURST", ta_state_slots<HurstState>(nullptr, check_hurst), nullptr},
    {"REGALPHA", ta_state_slots<RegState<1>>(nullptr), nullptr},
    {"REGBETA", ta_state_slots<RegState<0>>(nullptr), nullptr},
    {"REGR2", ta_state_slots<RegState<2>>(nullptr), nullptr},
};

}  // namespace

// The row count is taken from the array itself, so adding a row needs no second edit.
extern const TaSlotTable kTaSlotsRegressionHurst = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
