// BBW and PERCENTB (the Bollinger band's width and the position of x0 in it, from an exact variance window;
// the SMA band's lower edge settled in integers), CVI (the rate of change of an EMA of the range), MASSI
// (the summed ratio of single to double EMA of the range) and RVI, RVIR (Wilder averages of the window
// deviation on up and down bars).
#include "exact.h"
#include "ma.h"
#include "ma_state.h"
#include "ta_family.h"
#include "var_window.h"

namespace tn::ta {

namespace {

// Each state feeds the bar to its windows and averages before it tests whether they are ready, so
// warm-up bars still count, and it writes NaN until then. Intermediate values stay in
// double-double and are folded into one double as hi + lo at the end. A zero denominator has its
// own result in each indicator, chosen before the division. RVI runs one RviCore on x0, while RVIR
// runs two, on the highs and the lows, and averages them.
constexpr double kNaN = __builtin_nan("");

template <int PercentB>
struct BbwState {
  TaVarWindow window;
  TaMaState middle;
  DoubleDouble up, dn;
  int64_t dn_num, dn_den;
  int32_t n, type;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    type = ta_int_param(p, 3);
    up = ta_param_dd(p, 1);
    dn = ta_param_dd(p, 2);
    dn_num = p->mantissa[2];
    dn_den = p->denominator[2];
    if (!ta_var_window_init(&window, n)) return false;
    // Type 0 takes the middle band from the variance window's own total, so no separate average is
    // set up for it.
    if (type == 0 || ta_ma_state_init(&middle, type, n)) return true;
    ta_var_window_release(&window);
    return false;
  }
  // Σ of the window's values (the deviations plus n anchors).
  i128 total() const noexcept { return window.sum + i128{n} * window.anchor; }

  void update(const TaRow* r, double* out) noexcept {
    int64_t x = r->x0;
    out[0] = kNaN;
    ta_var_window_push(&window, x);
    DoubleDouble mid;
    if (type != 0) {
      // The average has to see each bar, so it is updated before the window is tested for being
      // full.
      bool ready = ta_ma_update(&middle, &mid, {static_cast<double>(x), 0.0});
      if (!ready || !window.ring.full()) return;
    } else {
      if (!window.ring.full()) return;
      mid = dd_div(dd_from_int128(total()), {static_cast<double>(n), 0.0});
    }
    // This value is n squared times the variance, which is why its root is divided by n to get
    // sigma. For the ticks 1 and 3 it is 4, the root is 2 and sigma is 1.
    TaWide v = ta_var_window_value(&window);
    DoubleDouble root = dd_sqrt(v.dd());
    DoubleDouble sigma = dd_div(root, {static_cast<double>(n), 0.0});
    DoubleDouble k = dd_add(up, dn);
    DoubleDouble w = dd_mul(k, sigma);
    if (!PercentB) {
      // The width is relative to the middle band, so a zero middle leaves the NaN written above.
      if (mid.hi == 0) return;
      DoubleDouble q = dd_div(dd_mul_d(w, 100.0), mid);
      out[0] = q.hi + q.lo;
      return;
    }
    if (type != 0) {
      if (w.hi == 0) {
        out[0] = 0.5;
        return;
      }
      DoubleDouble q = dd_div(dd_add(dd_sub({static_cast<double>(x), 0.0}, mid), dd_mul(dn, sigma)), w);
      out[0] = q.hi + q.lo;
      return;
    }
    // A flat window has no band to be placed in, so x0 counts as being in the middle.
    if (v.less_than_one() || w.hi == 0) {
      out[0] = 0.5;
      return;
    }
    // From here on both sides of the quotient carry a factor n: d is n times the distance of x0
    // from the mean, and k * root is n times the band's width.
    i128 d = i128{n} * x - total();
    DoubleDouble dd = dd_from_int128(d), num;
    u128 ad = abs_u(d);
    i128 n2 = i128{dn_num} * dn_num;
    // With opposite signs, d + dn * root nearly cancels when x0 is close to the lower edge and
    // would lose its leading digits.
    bool opposite = (d > 0 && dn_num < 0) || (d < 0 && dn_num > 0);
    // These limits keep the integer route in range: d * dn_den stays below 2^80 and n2 * v.narrow
    // below 2^100, so both fit int128, and the square of dn_den is exact in a double.
    if (opposite && ad < (u128{1} << 60) && !v.wide &&
        static_cast<u128>(v.narrow) < (u128{1} << 100) / static_cast<u128>(n2 + 1) && dn_den < (int64_t{1} << 20)) {
      i256 rr = i256(d * dn_den);
      // The sum is rewritten as (d^2 - dn^2 * v) / (d - dn * root), whose denominator does not
      // cancel. gap is that numerator times dn_den squared, hence the factor q2 below. With n = 2,
      // ticks 3 then 1 and dn = 1, d is -2, v is 4 and gap is 4 - 4 = 0: x0 lies exactly on the
      // lower edge.
      i256 gap = rr * rr - i256(n2 * v.narrow);
      if (gap == i256(0)) {
        out[0] = 0.0;
        return;
      }
      double q2 = static_cast<double>(dn_den) * static_cast<double>(dn_den);
      num = dd_div(dd_from_int256(gap), dd_mul_d(dd_sub(dd, dd_mul(dn, root)), q2));
    } else {
      num = dd_add(dd, dd_mul(dn, root));
    }
    DoubleDouble q = dd_div(num, dd_mul(k, root));
    out[0] = q.hi + q.lo;
  }
  void release() noexcept {
    ta_var_window_release(&window);
    ta_ma_state_free(&middle);
  }
  int32_t copy_from(const BbwState& src) noexcept {
    // The middle band's state follows the source's (none for the SMA band).
    if (ta_var_window_copy(&window, src.window) != 0 || ta_ma_state_copy(&middle, src.middle) != 0) return -4;
    up = src.up, dn = src.dn;
    dn_num = src.dn_num, dn_den = src.dn_den;
    n = src.n, type = src.type;
    return 0;
  }
};

struct CviState {
  TaEmaCore ema;
  TaBuffer<DoubleDouble> ring;
  int32_t capacity, write;
  int64_t pushes;

  bool init(const TaParams* p, int64_t) noexcept {
    ta_ema_init(&ema, ta_int_param(p, 0));
    // One slot more than the look-back distance, so that once the ring is full the slot at the
    // advanced write index holds the average from exactly that many bars ago.
    capacity = ta_int_param(p, 1) + 1;
    write = 0;
    pushes = 0;
    return ring.allocate(capacity);
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    DoubleDouble e;
    if (!ta_ma_ema_update(&ema, &e, {static_cast<double>(r->high - r->low), 0.0})) return;
    ring.data[write] = e;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    // Only bars on which the average was ready are counted, so the two warm-ups add up.
    if (pushes < capacity) return;
    DoubleDouble e0 = ring.data[write];
    if (e0.hi == 0) {
      out[0] = 0.0;
      return;
    }
    DoubleDouble q = dd_div(dd_mul_d(dd_sub(e, e0), 100.0), e0);
    out[0] = q.hi + q.lo;
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const CviState& src) noexcept {
    // This helper returns true on success, unlike the copy calls that return 0.
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    ema = src.ema;
    capacity = src.capacity, write = src.write;
    pushes = src.pushes;
    return 0;
  }
};

struct MassiState {
  TaEmaCore first, second;
  TaRingSum sum;
  int32_t slow;

  bool init(const TaParams* p, int64_t) noexcept {
    ta_ema_init(&first, ta_int_param(p, 0));
    ta_ema_init(&second, ta_int_param(p, 0));
    slow = ta_int_param(p, 1);
    return ta_ring_sum_init(&sum, slow);
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    DoubleDouble a, b;
    if (!ta_ma_ema_update(&first, &a, {static_cast<double>(r->high - r->low), 0.0})) return;
    // The second average starts only once the first is ready, and takes its value unrounded.
    if (!ta_ma_ema_update(&second, &b, a)) return;
    // A zero second average cannot divide: the ratio is 1 if the first is zero too, otherwise 0.
    // With zero ranges throughout, the output is therefore the number of terms, slow.
    DoubleDouble ratio = b.hi == 0 ? DoubleDouble{a.hi == 0 ? 1.0 : 0.0, 0.0} : dd_div(a, b);
    ta_ring_sum_push(&sum, ratio);
    if (sum.pushes >= slow) out[0] = sum.sum.hi + sum.sum.lo;
  }
  void release() noexcept { ta_ring_sum_release(&sum); }
  int32_t copy_from(const MassiState& src) noexcept {
    if (ta_ring_sum_copy(&sum, src.sum) != 0) return -4;
    first = src.first, second = src.second;
    slow = src.slow;
    return 0;
  }
};

// One RVI leg: the window deviation fed to the up or the down average by the bar's direction.
struct RviCore {
  TaVarWindow window;
  TaEmaCore up, down;
  int64_t previous, seen;

  bool init(const TaParams* p) noexcept {
    ta_rma_init(&up, ta_int_param(p, 0));
    ta_rma_init(&down, ta_int_param(p, 0));
    previous = seen = 0;
    return ta_var_window_init(&window, ta_int_param(p, 1));
  }
  bool step(int64_t v, DoubleDouble* out) noexcept {
    ta_var_window_push(&window, v);
    int64_t prev = previous;
    previous = v;
    seen += 1;
    // The first bar has no direction, and a window of length 1 is already full there, so the count
    // is tested as well.
    if (seen == 1 || !window.ring.full()) return false;
    // The root is not divided by the window length, because that common factor cancels in u / (u +
    // d).
    DoubleDouble s = dd_sqrt(ta_var_window_value(&window).dd()), zero{0.0, 0.0}, u, d;
    // Both averages are updated on each such bar, the one not chosen with zero, so they stay in
    // step; an unchanged price feeds zero to both.
    bool ru = ta_ma_rma_update(&up, &u, v > prev ? s : zero);
    bool rd = ta_ma_rma_update(&down, &d, v < prev ? s : zero);
    if (!ru || !rd) return false;
    DoubleDouble t = dd_add(u, d);
    *out = t.hi == 0 ? DoubleDouble{50.0, 0.0} : dd_div(dd_mul_d(u, 100.0), t);
    return true;
  }
  int32_t copy_from(const RviCore& src) noexcept {
    if (ta_var_window_copy(&window, src.window) != 0) return -4;
    up = src.up, down = src.down;
    previous = src.previous, seen = src.seen;
    return 0;
  }
  void release() noexcept { ta_var_window_release(&window); }
};

struct RviState {
  RviCore leg;

  bool init(const TaParams* p, int64_t) noexcept { return leg.init(p); }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble v;
    out[0] = leg.step(r->x0, &v) ? v.hi + v.lo : kNaN;
  }
  void release() noexcept { leg.release(); }
  int32_t copy_from(const RviState& src) noexcept { return leg.copy_from(src.leg); }
};

struct RvirState {
  RviCore high, low;

  bool init(const TaParams* p, int64_t) noexcept {
    if (!high.init(p)) return false;
    if (low.init(p)) return true;
    high.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble a, b;
    // Both legs step before either result is tested; joining the calls with a short-circuit
    // operator would make the low leg miss bars.
    bool ra = high.step(r->high, &a);
    bool rb = low.step(r->low, &b);
    if (!ra || !rb) {
      out[0] = kNaN;
      return;
    }
    DoubleDouble m = dd_mul_d(dd_add(a, b), 0.5);
    out[0] = m.hi + m.lo;
  }
  void release() noexcept {
    high.release();
    low.release();
  }
  int32_t copy_from(const RvirState& src) noexcept {
    if (high.copy_from(src.high) != 0 || low.copy_from(src.low) != 0) return -4;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"BBW", ta_state_slots<BbwState<0>>(nullptr), nullptr},
    {"CVI", ta_state_slots<CviState>(nullptr), nullptr},
    {"MASSI", ta_state_slots<MassiState>(nullptr), nullptr},
    {"PERCENTB", ta_state_slots<BbwState<1>>(nullptr), nullptr},
    {"RVI", ta_state_slots<RviState>(nullptr), nullptr},
    {"RVIR", ta_state_slots<RvirState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsVolatilityBands = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
