// SMI (a doubly smoothed distance from the window's midpoint over its doubly smoothed range), SQZMOM (the
// least-squares momentum against the channel midpoint, and the squeeze level from exact comparisons of the
// Bollinger band with three Keltner channels), STC (two stochastic stages over a MACD), TSI (doubly smoothed
// change over doubly smoothed magnitude) and WAVETREND (the channel index of the typical price, smoothed).
#include "exact.h"
#include "ma.h"
#include "ma_state.h"
#include "regression_window.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Five bar-by-bar indicators share one pattern: update feeds a bar in, writes NaN to its outputs
// first, and returns early while a window or average is still filling. SMI, TSI and WAVETREND
// chain moving averages in double-double, where a later stage receives a value only once the
// earlier one is ready. SQZMOM works on whole ticks in 128 and 256 bits and divides only at the
// end, while STC feeds the difference of two averages through two StcStage objects. States that
// own buffers add release and copy_from, and kRows binds them all to their names.
constexpr double kNaN = __builtin_nan("");

struct SmiState {
  TaRollingExtreme hi, lo;
  TaEmaCore n1, n2, r1, r2, g;
  int32_t n;
  int64_t seen;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    seen = 0;
    int32_t fast = ta_int_param(p, 1), slow = ta_int_param(p, 2);
    ta_ema_init(&n1, slow);
    ta_ema_init(&n2, fast);
    ta_ema_init(&r1, slow);
    ta_ema_init(&r2, fast);
    ta_ema_init(&g, ta_int_param(p, 3));
    if (!rolling_extreme_init(&hi, n, true)) return false;
    if (rolling_extreme_init(&lo, n, false)) return true;
    // A failed init must not keep memory, so hi is given back when lo cannot be allocated.
    rolling_extreme_release(&hi);
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    rolling_extreme_push(&hi, r->high);
    rolling_extreme_push(&lo, r->low);
    out[0] = out[1] = kNaN;
    int64_t k = seen;
    seen = k + 1;
    // The extremes are pushed before this return so that the window fills; with n = 5 the first
    // four bars stop here.
    if (k < n - 1) return;
    int64_t hh = hi.front_value(), ll = lo.front_value();
    DoubleDouble a, b, c, d, s;
    // The distance from the midpoint and half the range are both doubled to stay whole, and the 2
    // cancels in the quotient. With hh = 110, ll = 100 and close = 108 the inputs are 6 and 10, a
    // raw 60 before smoothing.
    bool ready_n = ta_ma_ema_update(&n1, &a, {static_cast<double>(2 * r->close - hh - ll), 0.0});
    bool ready_r = ta_ma_ema_update(&r1, &b, {static_cast<double>(hh - ll), 0.0});
    // Both averages are updated before either result is tested; a short-circuit would let one
    // chain miss a bar and fall out of step.
    if (!ready_n || !ready_r) return;
    ready_n = ta_ma_ema_update(&n2, &c, a);
    ready_r = ta_ma_ema_update(&r2, &d, b);
    if (!ready_n || !ready_r) return;
    DoubleDouble smi = d.hi == 0 ? DoubleDouble{0.0, 0.0} : dd_div(dd_mul_d(c, 100.0), d);
    // Both outputs stay NaN until the signal average is ready, although smi is known earlier.
    if (!ta_ma_ema_update(&g, &s, smi)) return;
    out[0] = smi.hi + smi.lo;
    out[1] = s.hi + s.lo;
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const SmiState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) return -4;
    n1 = src.n1, n2 = src.n2, r1 = src.r1, r2 = src.r2, g = src.g;
    n = src.n;
    seen = src.seen;
    return 0;
  }
};

// The exact readings of nbdev and the three factors must stay within 2^20 so that the squeeze test's
// products fit 256 bits.
const char* check_sqzmom(const TaParams* p) noexcept {
  constexpr int64_t kMax = int64_t{1} << 20;
  // These are nbdev and the three factors in the form ta_exact_reading leaves them: 1.5 arrives as
  // 15/10 and passes, 0.1234567 arrives as 1234567/10000000 and is refused.
  for (int32_t i : {1, 3, 4, 5}) {
    int64_t m = p->mantissa[i], d = p->denominator[i];
    if (m > kMax || m < -kMax || d > kMax || d < 1) return "nbdev and factors need at most 6 significant digits";
  }
  return nullptr;
}

struct SqzmomState {
  TaRollingExtreme hi, lo;
  TaWideRing kc_close, bb_close, tr;
  TaRegressionWindow window;
  TaRing<int64_t> dev;  // closes less the anchor, over bb bars
  // The first close, subtracted from every later one to keep the sums small; a common shift does
  // not change the variance.
  int64_t anchor;
  i128 s1, s2;
  int32_t bb, kc;
  uint8_t anchored;
  int64_t previous, seen, scale;
  i128 d2[3];           // (p·kc·q_f)², narrow, normal, wide
  int64_t m[3], q[3];   // the factors' exact readings m_f/q_f
  int64_t r;            // nbdev's denominator

  bool init(const TaParams* p, int64_t s) noexcept {
    bb = ta_int_param(p, 0);
    kc = ta_int_param(p, 2);
    scale = s;
    anchor = 0;
    anchored = 0;
    s1 = s2 = 0;
    previous = seen = 0;
    int64_t pn = p->mantissa[1] < 0 ? -p->mantissa[1] : p->mantissa[1];
    r = p->denominator[1];
    // Parameter 5 fills slot 0 (narrow), 4 slot 1 (normal) and 3 slot 2 (wide), the order in which
    // update tests them.
    const int32_t at[3] = {5, 4, 3};
    for (int i = 0; i < 3; ++i) {
      int64_t mf = p->mantissa[at[i]];
      m[i] = mf < 0 ? -mf : mf;
      q[i] = p->denominator[at[i]];
      i128 dv = i128{pn} * kc * q[i];
      d2[i] = dv * dv;
    }
    bool ok = rolling_extreme_init(&hi, kc, true) && rolling_extreme_init(&lo, kc, false) && kc_close.init(kc) &&
              bb_close.init(bb) && tr.init(kc) && window.init(kc) && dev.init(bb);
    if (!ok) release();
    return ok;
  }

  // The sign of V·D_f² − (m_f·bb·T − side·|Δ|·q_f)²·r², every product exact.
  int compare_band(int f, const i256& v, u128 delta, i128 t, int side) const noexcept {
    // The Bollinger half-width is nbdev·sqrt(V)/bb, the Keltner one (m/q)·T/kc, and the midlines
    // lie |Δ|/(bb·kc) apart. Multiplying by bb·kc·q·r and squaring removes roots and divisions. A
    // side of 1 takes the gap off the Keltner half-width, -1 adds it.
    i256 left = v * i256(d2[f]);
    i256 edge = i256(i128{m[f]} * bb) * i256(t) - i256(side) * i256(static_cast<i128>(delta)) * i256(i128{q[f]});
    i256 right = edge * edge * i256(i128{r} * r);
    return compare(left, right);
  }
  bool inside(int f, const i256& v, u128 delta, i128 t) const noexcept {
    i256 lhs = i256(static_cast<i128>(delta)) * i256(i128{q[f]});
    i256 rhs = i256(i128{m[f]} * bb) * i256(t);
    // Squaring loses the sign of the edge, so the midline gap must first be less than the Keltner
    // half-width; otherwise a band far outside the channel could pass as inside.
    return lhs < rhs && compare_band(f, v, delta, t, 1) < 0;
  }

  void update(const TaRow* row, double* out) noexcept {
    int64_t k = seen, h = row->high, l = row->low, c = row->close;
    seen = k + 1;
    out[0] = out[1] = kNaN;
    rolling_extreme_push(&hi, h);
    rolling_extreme_push(&lo, l);
    kc_close.push(c);
    bb_close.push(c);
    if (!anchored) {
      anchor = c;
      anchored = 1;
    }
    int64_t d = c - anchor;
    // Fullness and the leaving value are read before push, which replaces the oldest entry; s1 and
    // s2 then cover exactly the entries in dev.
    bool was_full = dev.full();
    int64_t old = dev.leaving();
    dev.push(d);
    s1 += d;
    s2 += i128{d} * d;
    if (was_full) {
      s1 -= old;
      s2 -= i128{old} * old;
    }
    // A true range needs the previous close, so tr starts on the second bar and fills one bar
    // after kc_close: with kc = 20, on bar 21.
    if (k >= 1) {
      int64_t a = h - previous, b = l - previous, w = h - l;
      a = a < 0 ? -a : a;
      b = b < 0 ? -b : b;
      int64_t t = w > a ? w : a;
      tr.push(t > b ? t : b);
    }
    previous = c;
    if (kc_close.full()) {
      // This is the close less the average of the window's midpoint and its mean close, times 4·kc
      // to stay whole. For kc = 2, closes 10 and 12, high 13 and low 9 it is 2·(48 - 22) - 44 = 8,
      // which stands for 1 tick; momentum divides the factor out.
      i128 v = i128{kc} * (4 * i128{c} - hi.front_value() - lo.front_value()) - 2 * kc_close.sum;
      if (window.push(v)) out[0] = momentum();
    }
    if (tr.full() && dev.full() && kc_close.full()) {
      // This is bb² times the variance: deviations 1 and 3 give 2·10 - 16 = 4, a variance of 1.
      i256 var = i256(i128{bb}) * i256(s2) - i256(s1) * i256(s1);
      if (var.is_negative()) var = i256(0);
      // The difference of the two mean closes times bb·kc, the same scaling compare_band works in.
      i128 delta = i128{bb} * kc_close.sum - i128{kc} * bb_close.sum;
      u128 ad = abs_u(delta);
      i128 t = tr.sum;
      double level = 0.0;
      // The first channel that holds the band sets the level, so the narrowest must be tested
      // first. -1 means the band reaches past the wide channel on both sides; a band that crosses
      // just one edge stays at 0.
      if (inside(0, var, ad, t)) {
        level = 3.0;
      } else if (inside(1, var, ad, t)) {
        level = 2.0;
      } else if (inside(2, var, ad, t)) {
        level = 1.0;
      } else if (compare_band(2, var, ad, t, -1) > 0) {
        level = -1.0;
      }
      out[1] = level;
    }
  }

  // The regression line through the last kc momentum values at the newest position, in price units.
  double momentum() const noexcept {
    i128 a = window.a(), b = window.b(), sk = window.sk(), n = window.n, u = kc - 1;
    u128 limit = u128{1} << 120;
    // The line's value at u is (s·a + b·(n·u - sk)) / (n·a). These bounds keep both products below
    // 2^120, so their sum cannot overflow 128 bits.
    if (static_cast<u128>(a) < limit / (abs_u(window.s) + 1) && abs_u(b) < limit / static_cast<u128>(sk + n * u + 1)) {
      i128 num = window.s * a + b * (n * u - sk), den;
      // The denominator also takes out the 4·kc factor and the tick scale. If it overflows, the
      // same quotient is formed in 256 bits.
      if (!__builtin_mul_overflow(i128{kc} * n * 4, a, &den) && !__builtin_mul_overflow(den, i128{scale}, &den)) {
        return exact_ratio_to_double(num, den);
      }
      return exact_ratio_to_double(i256(num), i256(i128{kc} * n * 4) * i256(a) * i256(i128{scale}));
    }
    // With a numerator too large for 128 bits the result comes from double-double, which is no
    // longer a single rounding of an exact ratio.
    DoubleDouble v = dd_div(window.value(u), dd_from_int128(i128{kc} * 4 * scale));
    return v.hi + v.lo;
  }

  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
    kc_close.release();
    bb_close.release();
    tr.release();
    window.release();
    dev.release();
  }
  int32_t copy_from(const SqzmomState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0 ||
        kc_close.copy_from(src.kc_close) != 0 || bb_close.copy_from(src.bb_close) != 0 || tr.copy_from(src.tr) != 0 ||
        window.copy_from(src.window) != 0 || dev.copy_from(src.dev) != 0) {
      return -4;
    }
    anchor = src.anchor;
    s1 = src.s1, s2 = src.s2;
    bb = src.bb, kc = src.kc;
    anchored = src.anchored;
    previous = src.previous, seen = src.seen, scale = src.scale;
    for (int i = 0; i < 3; ++i) d2[i] = src.d2[i], m[i] = src.m[i], q[i] = src.q[i];
    r = src.r;
    return 0;
  }
};

// One stochastic stage of STC over double-doubles: %K of the newest value in its window, then halfway
// smoothing.
struct StcStage {
  TaBuffer<DoubleDouble> ring;
  DoubleDouble smoothed, last_k;
  int32_t capacity, write, c;
  int64_t pushes;
  uint8_t has_smoothed;

  bool init(int32_t cycle) noexcept {
    c = cycle;
    capacity = cycle > 1 ? cycle : 1;
    write = 0;
    pushes = 0;
    smoothed = last_k = {0.0, 0.0};
    has_smoothed = 0;
    return ring.allocate(capacity);
  }
  bool push(DoubleDouble x, DoubleDouble* out) noexcept {
    ring.data[write] = x;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    if (pushes < c) return false;
    DoubleDouble mx = ring.data[0], mn = ring.data[0];
    for (int32_t i = 1; i < capacity; ++i) {
      if (dd_less(mx, ring.data[i])) mx = ring.data[i];
      if (dd_less(ring.data[i], mn)) mn = ring.data[i];
    }
    DoubleDouble k;
    // A flat window has no range to divide by, so the last %K is repeated, or 0 if there has been
    // none. With a cycle of 1 the window is always flat and %K stays 0.
    if (!dd_less(mn, mx)) {
      k = last_k;
    } else if (x.hi == mx.hi && x.lo == mx.lo) {
      k = {100.0, 0.0};
    } else if (x.hi == mn.hi && x.lo == mn.lo) {
      k = {0.0, 0.0};
    } else {
      k = dd_div(dd_mul_d(dd_sub(x, mn), 100.0), dd_sub(mx, mn));
    }
    last_k = k;
    // The first %K starts the average; later ones move it half the way, so 40 followed by a %K of
    // 80 becomes 60.
    smoothed = has_smoothed ? dd_add(smoothed, dd_mul_d(dd_sub(k, smoothed), 0.5)) : k;
    has_smoothed = 1;
    *out = smoothed;
    return true;
  }
  int32_t copy_from(const StcStage& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    smoothed = src.smoothed, last_k = src.last_k;
    capacity = src.capacity, write = src.write, c = src.c;
    pushes = src.pushes;
    has_smoothed = src.has_smoothed;
    return 0;
  }
};

struct StcState {
  DoubleDouble fast, slow, fast_alpha, slow_alpha, fast_carry, slow_carry;
  double fast_sum, slow_sum;
  int64_t seen;
  int32_t f, s;
  StcStage first, second;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t a = ta_int_param(p, 0), b = ta_int_param(p, 1);
    // The shorter period becomes the fast one whichever order the caller gives; the seeding in
    // update relies on f <= s.
    f = a < b ? a : b;
    s = a < b ? b : a;
    auto coef = [](int32_t n, double top) {
      return dd_div({top, 0.0}, {static_cast<double>(n) + 1.0, 0.0});
    };
    fast_alpha = coef(f, 2.0);
    slow_alpha = coef(s, 2.0);
    // The carry (n - 1)/(n + 1) is the complement of alpha 2/(n + 1): for n = 9 they are 0.8 and
    // 0.2.
    fast_carry = coef(f, static_cast<double>(f) - 1.0);
    slow_carry = coef(s, static_cast<double>(s) - 1.0);
    fast = slow = {0.0, 0.0};
    fast_sum = slow_sum = 0.0;
    seen = 0;
    int32_t c = ta_int_param(p, 2);
    if (!first.init(c)) return false;
    if (second.init(c)) return true;
    first.ring.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    double x = static_cast<double>(r->x0);
    int64_t k = seen;
    seen = k + 1;
    if (k < s - 1) {
      slow_sum += x;
      // Both averages are seeded with plain means on bar index s - 1, and the fast one takes just
      // the last f bars. With f = 3 and s = 5, indexes 2 to 4 enter fast_sum and 0 to 4 enter
      // slow_sum.
      if (k >= s - f) fast_sum += x;
      return;
    }
    if (k == s - 1) {
      slow_sum += x;
      fast_sum += x;
      fast = dd_div({fast_sum, 0.0}, {static_cast<double>(f), 0.0});
      slow = dd_div({slow_sum, 0.0}, {static_cast<double>(s), 0.0});
    } else {
      fast = dd_add(dd_mul(fast_carry, fast), dd_mul_d(fast_alpha, x));
      slow = dd_add(dd_mul(slow_carry, slow), dd_mul_d(slow_alpha, x));
    }
    DoubleDouble a, b;
    // The second stage starts counting when the first delivers, so with s = 50 and a cycle of 10
    // the first value falls on index 49 + 9 + 9 = 67.
    if (!first.push(dd_sub(fast, slow), &a) || !second.push(a, &b)) return;
    out[0] = b.hi + b.lo;
  }
  void release() noexcept {
    first.ring.release();
    second.ring.release();
  }
  int32_t copy_from(const StcState& src) noexcept {
    if (first.copy_from(src.first) != 0 || second.copy_from(src.second) != 0) return -4;
    fast = src.fast, slow = src.slow;
    fast_alpha = src.fast_alpha, slow_alpha = src.slow_alpha;
    fast_carry = src.fast_carry, slow_carry = src.slow_carry;
    fast_sum = src.fast_sum, slow_sum = src.slow_sum;
    seen = src.seen;
    f = src.f, s = src.s;
    return 0;
  }
};

struct TsiState {
  TaEmaCore m1, m2, a1, a2;
  int64_t previous, seen;

  void init(const TaParams* p, int64_t) noexcept {
    ta_ema_init(&m1, ta_int_param(p, 0));
    ta_ema_init(&m2, ta_int_param(p, 1));
    ta_ema_init(&a1, ta_int_param(p, 0));
    ta_ema_init(&a2, ta_int_param(p, 1));
    previous = seen = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    int64_t p = previous;
    previous = r->x0;
    seen += 1;
    // The first bar has no change to measure and just sets previous.
    if (seen == 1) return;
    double m = static_cast<double>(r->x0 - p);
    DoubleDouble a, b, c, d;
    bool rm = ta_ma_ema_update(&m1, &a, {m, 0.0});
    bool ra = ta_ma_ema_update(&a1, &b, {m < 0 ? -m : m, 0.0});
    if (!rm || !ra) return;
    rm = ta_ma_ema_update(&m2, &c, a);
    ra = ta_ma_ema_update(&a2, &d, b);
    if (!rm || !ra) return;
    // A zero smoothed magnitude, as after unchanged prices, gives 0. A steady rise gives 100,
    // since both chains then smooth the same numbers.
    DoubleDouble v = d.hi == 0 ? DoubleDouble{0.0, 0.0} : dd_div(dd_mul_d(c, 100.0), d);
    out[0] = v.hi + v.lo;
  }
};

// The double nearest 0.015 falls short of it by about 5.55e-19, which the low part adds back.
constexpr DoubleDouble k0015{0.015, 5.551115123125783e-19};

struct WavetrendState {
  TaEmaCore e, dv, tc;
  TaSmaCore signal;

  bool init(const TaParams* p, int64_t) noexcept {
    ta_ema_init(&e, ta_int_param(p, 0));
    ta_ema_init(&dv, ta_int_param(p, 0));
    ta_ema_init(&tc, ta_int_param(p, 1));
    return ta_ma_sma_init(&signal, ta_int_param(p, 2));
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = out[1] = kNaN;
    // The sum of three prices is used undivided: dev and b both carry the factor 3 and the tick
    // scale, which cancel in ci.
    double ap = static_cast<double>(r->high + r->low + r->close);
    DoubleDouble a, b, t, s;
    if (!ta_ma_ema_update(&e, &a, {ap, 0.0})) return;
    DoubleDouble dev = dd_sub({ap, 0.0}, a);
    // dv sees its first deviation only when e is ready, and tc waits for dv in turn, so the
    // warm-ups add up.
    if (!ta_ma_ema_update(&dv, &b, dd_abs(dev))) return;
    DoubleDouble ci = b.hi == 0 ? DoubleDouble{0.0, 0.0} : dd_div(dev, dd_mul(b, k0015));
    if (!ta_ma_ema_update(&tc, &t, ci)) return;
    if (!ta_ma_sma_update(&signal, &s, t)) return;
    out[0] = t.hi + t.lo;
    out[1] = s.hi + s.lo;
  }
  void release() noexcept { ta_ma_sma_release(&signal); }
  int32_t copy_from(const WavetrendState& src) noexcept {
    if (ta_ma_sma_copy(&signal, src.signal) != 0) return -4;
    e = src.e, dv = src.dv, tc = src.tc;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"SMI", ta_state_slots<SmiState>(nullptr), nullptr},
    {"SQZMOM", ta_state_slots<SqzmomState>(nullptr, check_sqzmom), nullptr},
    {"STC", ta_state_slots<StcState>(nullptr), nullptr},
    {"TSI", TaFlatStateSlots<TsiState>::slots(nullptr), nullptr},
    {"WAVETREND", ta_state_slots<WavetrendState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsMomentumSmi = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
