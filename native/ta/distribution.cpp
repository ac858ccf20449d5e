// The distribution of a rolling window of x0: AVGDEV (exact mean absolute deviation), KURTOSIS (excess
// kurtosis from exact deviations, finished in double-double), MEDIAN, PERCENTILE and PERCENTRANK (order
// statistics of a sorted window); and HA, the Heikin-Ashi candles.
#include "exact.h"
#include "rolling.h"
#include "sorted_window.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Computes statistics of the last n values of x0, and Heikin-Ashi candles, one row per update. The
// window states push the new value into a ring or a sorted window and give NaN until it is full.
// DeviationWindow supplies the ring and the walk over its deviations to AvgdevState and
// KurtosisState; OrderState picks by position from sorted values. HaState needs no window, only
// its last open and the last bar's price sum.
constexpr double kNaN = __builtin_nan("");

// Deviations n·y − S of the window, each exact in int128.
struct DeviationWindow {
  TaWideRing ring;
  int32_t n;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    scale = s;
    return ring.init(n);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const DeviationWindow& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    n = src.n;
    scale = src.scale;
    return 0;
  }
  // The window's values oldest first.
  template <class F>
  void each(F f) const noexcept {
    // Starts at ring.write, which is the oldest value only in a full ring, so callers test full()
    // first. Multiplying by n avoids a rounded mean: 1, 2, 6 has sum 9 and gives -6, -3, 9.
    for (int32_t k = 0, at = ring.write; k < ring.capacity; ++k) {
      f(i128{n} * ring.buf.data[at] - ring.sum);
      at = at + 1 == ring.capacity ? 0 : at + 1;
    }
  }
};

struct AvgdevState : DeviationWindow {
  void update(const TaRow* r, double* out) noexcept {
    ring.push(r->x0);
    if (!ring.full()) {
      out[0] = kNaN;
      return;
    }
    i128 t = 0;
    each([&](i128 e) { t += e < 0 ? -e : e; });
    // One n undoes the scaling of the deviations and the other takes the mean: for 1, 2, 6 at
    // scale 1 it is 18 / 9 = 2. The product is formed in 64 bits so that it cannot overflow int32.
    out[0] = exact_ratio_to_double(t, i128{int64_t{n} * n} * scale);
  }
};

struct KurtosisState : DeviationWindow {
  void update(const TaRow* r, double* out) noexcept {
    ring.push(r->x0);
    out[0] = kNaN;
    if (!ring.full()) return;
    DoubleDouble m2{0.0, 0.0}, m4{0.0, 0.0};
    each([&](i128 e) {
      DoubleDouble q = dd_sqr(dd_from_int128(e));
      m2 = dd_add(m2, q);
      m4 = dd_add(m4, dd_sqr(q));
    });
    // A flat window has no spread to divide by, so its result stays NaN.
    if (m2.hi == 0) return;
    double dn = static_cast<double>(n);
    // The factor n in each deviation cancels between m4 and the square of m2, and so does the
    // price scale. For 1, 2, 3, 4: m2 = 80, m4 = 2624, k = 8.2 and g = -1.2. The divisor (n - 2)(n
    // - 3) needs n above 3.
    DoubleDouble k = dd_div(dd_mul_d(m4, (dn + 1.0) * dn), dd_sqr(m2));
    DoubleDouble g = dd_div(dd_mul_d(dd_sub(k, {3.0 * (dn - 1.0), 0.0}), dn - 1.0), {(dn - 2.0) * (dn - 3.0), 0.0});
    out[0] = g.hi + g.lo;
  }
};

// Modes: 0 MEDIAN, 1 PERCENTILE, 2 PERCENTRANK.
template <int Mode>
struct OrderState {
  TaSortedWindow w;
  int64_t scale;
  int32_t rank;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    int32_t n = ta_int_param(p, 0);
    rank = 1;
    if (Mode == 1) {
      i128 a = p->mantissa[1], b = p->denominator[1];
      // Nearest rank, rounded up in integers: 25 percent of n = 10 gives (250 + 99) / 100 = 3, the
      // third smallest. The clamp below lifts the 0 of 0 percent to 1.
      i128 k = (a * n + 100 * b - 1) / (100 * b);
      rank = static_cast<int32_t>(k > n ? n : k < 1 ? 1 : k);
    }
    return w.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t y = r->x0;
    if (Mode == 2) {
      // Ranks y against the n values before it, so the push has to come after. The first result
      // therefore needs n + 1 rows.
      out[0] = w.full() ? exact_ratio_to_double(100 * i128{w.lower_bound(y)}, w.n) : kNaN;
      w.push(y);
      return;
    }
    w.push(y);
    if (!w.full()) {
      out[0] = kNaN;
    } else if (Mode == 1) {
      out[0] = exact_ratio_to_double(w.sorted.data[rank - 1], scale);
    } else if (w.n % 2 == 1) {
      out[0] = exact_ratio_to_double(w.sorted.data[(w.n - 1) / 2], scale);
    } else {
      // The two middle values are added in 128 bits and divided once: ticks 101 and 104 at scale
      // 100 give 205 / 200 = 1.025.
      out[0] = exact_ratio_to_double(i128{w.sorted.data[w.n / 2 - 1]} + w.sorted.data[w.n / 2], 2 * i128{scale});
    }
  }
  void release() noexcept { w.release(); }
  int32_t copy_from(const OrderState& src) noexcept {
    if (w.copy_from(src.w) != 0) return -4;
    scale = src.scale;
    rank = src.rank;
    return 0;
  }
};

struct HaState {
  DoubleDouble open;
  i128 sum4;
  int64_t seen, scale;
  DoubleDouble inv_scale;

  void init(const TaParams*, int64_t s) noexcept {
    open = {0.0, 0.0};
    sum4 = 0;
    seen = 0;
    scale = s;
    inv_scale = dd_reciprocal(static_cast<double>(s));
  }
  void update(const TaRow* r, double* out) noexcept {
    i128 s4 = i128{r->open} + r->high + r->low + r->close;
    if (seen == 0) {
      open = dd_mul_d(two_sum(static_cast<double>(r->open), static_cast<double>(r->close)), 0.5);
    } else {
      // sum4 still belongs to the previous bar here and must not be replaced earlier. A first bar
      // with open 10, high 16, low 8, close 12 has candle open 11 and close 11.5, so the next
      // candle opens at 11.25.
      open = dd_mul_d(dd_add(open, dd_mul_d(dd_from_int128(sum4), 0.25)), 0.5);
    }
    seen += 1;
    sum4 = s4;
    double ha_close = exact_ratio_to_double(s4, 4 * i128{scale});
    double ha_open = dd_ticks_to_double(open, scale, inv_scale);
    DoubleDouble close = dd_mul_d(dd_from_int128(s4), 0.25);
    DoubleDouble h{static_cast<double>(r->high), 0.0}, l{static_cast<double>(r->low), 0.0};
    // The comparison runs on unrounded ticks, and the winner's already converted price is reused,
    // so the high equals the open or close output exactly when one of them is the top.
    if (dd_less(h, open) || dd_less(h, close)) {
      out[1] = dd_less(open, close) ? ha_close : ha_open;
    } else {
      out[1] = exact_ratio_to_double(r->high, scale);
    }
    if (dd_less(open, l) || dd_less(close, l)) {
      out[2] = dd_less(close, open) ? ha_close : ha_open;
    } else {
      out[2] = exact_ratio_to_double(r->low, scale);
    }
    out[0] = ha_open;
    out[3] = ha_close;
  }
};

constexpr TaSlotRow kRows[] = {
    {"AVGDEV", ta_state_slots<AvgdevState>(nullptr), nullptr},
    {"HA", TaFlatStateSlots<HaState>::slots(nullptr), nullptr},
    {"KURTOSIS", ta_state_slots<KurtosisState>(nullptr), nullptr},
    {"MEDIAN", ta_state_slots<OrderState<0>>(nullptr), nullptr},
    {"PERCENTILE", ta_state_slots<OrderState<1>>(nullptr), nullptr},
    {"PERCENTRANK", ta_state_slots<OrderState<2>>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsDistribution = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
