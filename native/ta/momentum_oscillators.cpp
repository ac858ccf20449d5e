// COPPOCK (a weighted average of two rates of change), CRSI (price RSI, streak RSI and the percent rank of
// the one-bar return), CTI (the exact correlation of x0 with time), DOSC (a smoothed RSI less its signal),
// ERI (high and low against an EMA of the close) and FISHER (Ehlers' transform of the median-price range).
#include "exact.h"
#include "ma.h"
#include "ma_state.h"
#include "rolling.h"
#include "rsi.h"
#include "ta_family.h"
#include "var_window.h"

namespace tn::ta {

namespace {

// Implements six momentum indicators as independent per-bar states that share a few small helpers.
// Integers are kept as far as possible, in returns, sums and price ranges, and the work then moves
// to double-double for ratios and smoothing, with one rounding to double at the output. Where a
// state chains averages, each stage waits for the one before it, and NaN marks bars without a
// result. States with heap buffers undo a partly failed init and copy those buffers first in
// copy_from, reporting −4 on failure.
constexpr double kNaN = __builtin_nan("");

// The value j bars before the newest of a ring (j < capacity).
template <class V>
V ring_back(const TaRing<V>& r, int32_t j) noexcept {
  int32_t at = r.write - 1 - j;
  if (at < 0) at += r.capacity;
  return r.buf.data[at];
}

// 100·(a − b)/b as a double-double; 0 over a zero base.
DoubleDouble roc_percent_dd(int64_t a, int64_t b) noexcept {
  if (b == 0) return {0.0, 0.0};
  return dd_quot_i64(100 * (a - b), b);
}

// The RSI of a Wilder state as a double-double, by long division; 0 without movement.
DoubleDouble rsi_value_dd(const TaRsiState* s) noexcept {
  DoubleDouble t = dd_add(s->gain, s->loss);
  if (t.hi == 0) return {0.0, 0.0};
  // 100·gain/(gain + loss) equals the usual 100 − 100/(1 + gain/loss) but needs no special case
  // for a zero loss.
  return dd_div(dd_mul_d(s->gain, 100.0), t);
}

struct CoppockState {
  TaRing<int64_t> history;
  TaWeightedRing wma;
  int32_t r1, r2;

  bool init(const TaParams* p, int64_t) noexcept {
    r1 = ta_int_param(p, 1);
    r2 = ta_int_param(p, 2);
    // Large enough to reach back by the longer of the two rates, the current bar included.
    if (!history.init((r1 > r2 ? r1 : r2) + 1)) return false;
    if (wma.init(ta_int_param(p, 0))) return true;
    history.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    history.push(r->x0);
    // Both rates wait for the longer one: with 14 and 11 the first sum comes at the 15th bar, so
    // the weighted average never sees a single rate alone.
    if (!history.full()) return;
    DoubleDouble s = dd_add(roc_percent_dd(r->x0, ring_back(history, r1)), roc_percent_dd(r->x0, ring_back(history, r2)));
    DoubleDouble v;
    if (ta_ma_wma_update(&wma, &v, s)) out[0] = v.hi + v.lo;
  }
  void release() noexcept {
    history.release();
    wma.release();
  }
  int32_t copy_from(const CoppockState& src) noexcept {
    if (history.copy_from(src.history) != 0 || wma.copy_from(src.wma) != 0) return -4;
    r1 = src.r1, r2 = src.r2;
    return 0;
  }
};

struct CrsiState {
  TaRsiState price, streak_rsi;
  TaRing<int64_t> num, den;  // the one-bar returns d/e, e > 0
  int64_t previous, streak, seen;
  int32_t rank;
  uint8_t price_ready, streak_ready;

  bool init(const TaParams* p, int64_t) noexcept {
    ta_rsi_init(&price, ta_int_param(p, 0));
    ta_rsi_init(&streak_rsi, ta_int_param(p, 1));
    rank = ta_int_param(p, 2);
    previous = streak = seen = 0;
    price_ready = streak_ready = 0;
    if (!num.init(rank)) return false;
    if (den.init(rank)) return true;
    num.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    int64_t x = r->x0;
    // The price RSI takes the very first bar too, while the streak and the return need a previous
    // value and start at the second.
    price_ready = ta_wilder_rsi_push(&price, static_cast<double>(x));
    seen += 1;
    if (seen == 1) {
      previous = x;
      return;
    }
    int64_t p = previous;
    // Rises count up from 1, falls down from −1, and an unchanged value resets to 0: 10, 11, 12,
    // 12, 11 gives 1, 2, 0, −1.
    streak = x > p ? (streak > 0 ? streak : 0) + 1 : x < p ? (streak < 0 ? streak : 0) - 1 : 0;
    streak_ready = ta_wilder_rsi_push(&streak_rsi, static_cast<double>(streak));
    int64_t d = 0, e = 1;
    if (p != 0) {
      // The return (x − p)/p with the sign moved to the numerator, so that e stays positive. A
      // zero base counts as the return 0/1.
      d = p > 0 ? x - p : p - x;
      e = p > 0 ? p : -p;
    }
    bool ranked = num.full();
    int64_t below = 0;
    if (ranked) {
      for (int32_t i = 0; i < num.capacity; ++i) {
        // Compares two fractions by cross-multiplication, which keeps the order only because both
        // denominators are positive. The 128-bit products avoid rounding, and equal returns are
        // not counted as below.
        if (i128{num.buf.data[i]} * e < i128{d} * den.buf.data[i]) below += 1;
      }
    }
    // Stored after the ranking, so the current return is measured against the previous rank
    // returns and not against itself.
    num.push(d);
    den.push(e);
    previous = x;
    // Checked only after both rings and previous have moved on, so that no bar is lost during the
    // warm-up.
    if (!ranked || !price_ready || !streak_ready) return;
    // Percent of the stored returns below the current one: 40 out of 100 gives 40.
    DoubleDouble pr = dd_div({100.0 * static_cast<double>(below), 0.0}, {static_cast<double>(rank), 0.0});
    DoubleDouble s = dd_add(dd_add(rsi_value_dd(&price), rsi_value_dd(&streak_rsi)), pr);
    // The result is the plain mean of the three parts.
    DoubleDouble v = dd_div(s, {3.0, 0.0});
    out[0] = v.hi + v.lo;
  }
  void release() noexcept {
    num.release();
    den.release();
  }
  int32_t copy_from(const CrsiState& src) noexcept {
    if (num.copy_from(src.num) != 0 || den.copy_from(src.den) != 0) return -4;
    price = src.price, streak_rsi = src.streak_rsi;
    previous = src.previous, streak = src.streak, seen = src.seen;
    rank = src.rank;
    price_ready = src.price_ready, streak_ready = src.streak_ready;
    return 0;
  }
};

// Pearson's correlation of x0 with the bar's position in the window, from exact sums of y = x0 − anchor.
struct CtiState {
  TaRing<int64_t> ring;
  int64_t anchor;
  uint8_t anchored;
  i128 sy, syy, sty;
  i128 stt;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    anchor = 0;
    anchored = 0;
    sy = syy = sty = 0;
    i128 st = i128{n} * (n - 1) / 2, st2 = i128{n} * (n - 1) * (2 * i128{n} - 1) / 6;
    // n·Σt² − (Σt)² for the positions 0 to n − 1. It depends on n alone: n = 5 gives 5·30 − 10² =
    // 50.
    stt = i128{n} * st2 - st * st;
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    if (!anchored) {
      // Correlation does not change when a constant is subtracted, so the first value serves as
      // origin and keeps the squares small while x0 stays near it.
      anchor = r->x0;
      anchored = 1;
    }
    int64_t y = r->x0 - anchor;
    bool full = ring.full();
    int64_t f = ring.leaving();
    // The number of earlier pushes is the position of the new value while the window fills, so it
    // is read before the push.
    int64_t k = ring.pushes;
    ring.push(y);
    if (!full) {
      sty += i128{k} * y;
      sy += y;
      syy += i128{y} * y;
    } else {
      // Every kept value moves down one position, which subtracts the old sum without f, so this
      // must run before sy changes. For n = 3 over 1, 2, 4: sty = 10 and sy = 7; pushing 5 gives
      // 10 + 1 − 7 + 10 = 14 = 0·2 + 1·4 + 2·5.
      sty = sty + f - sy + i128{n - 1} * y;
      sy += i128{y} - f;
      // y² − f² written as a product.
      syy += (i128{y} + f) * (i128{y} - f);
    }
    if (!ring.full()) {
      out[0] = kNaN;
      return;
    }
    TaWide v = ta_wide_diff(n, syy, sy, sy);
    // A constant window, or n = 1 where stt is 0, has no correlation and gives 0.
    if ((v.wide ? compare(v.wide_value, i256(0)) <= 0 : v.narrow <= 0) || stt <= 0) {
      out[0] = 0.0;
      return;
    }
    // The result is s/√(v·stt). For y = 1, 2, 4: s = 9, v = 14 and stt = 6, so 9/√84 is about
    // 0.982.
    i128 s = i128{n} * sty - (i128{n} * (n - 1) / 2) * sy;
    u128 mag = abs_u(s);
    constexpr u128 kLimit = (u128{1} << 62) - 1;
    // These bounds keep s² below 2^124 and v·stt below 2^126, so both fit in i128; larger values
    // take the double-double route below.
    if (mag <= kLimit && !v.wide && static_cast<u128>(v.narrow) < (u128{1} << 126) / static_cast<u128>(stt)) {
      if (s == 0) {
        out[0] = 0.0;
        return;
      }
      double q = exact_sqrt_ratio(s * s, v.narrow * stt);
      // The squared ratio loses the sign of s, which is put back here.
      out[0] = s < 0 ? -q : q;
      return;
    }
    DoubleDouble root = dd_sqrt(dd_mul(v.dd(), dd_from_int128(stt)));
    DoubleDouble q = dd_div(dd_from_uint128(mag), root);
    if (s < 0) q = dd_neg(q);
    out[0] = q.hi + q.lo;
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const CtiState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    anchor = src.anchor, anchored = src.anchored;
    sy = src.sy, syy = src.syy, sty = src.sty, stt = src.stt;
    n = src.n;
    return 0;
  }
};

struct DoscState {
  TaRsiState rsi;
  TaEmaCore first, second;
  TaSmaCore signal;

  bool init(const TaParams* p, int64_t) noexcept {
    ta_rsi_init(&rsi, ta_int_param(p, 0));
    ta_ema_init(&first, ta_int_param(p, 1));
    ta_ema_init(&second, ta_int_param(p, 2));
    // The simple average is the only member that allocates, so its result decides init and release
    // has nothing else to free.
    return ta_ma_sma_init(&signal, ta_int_param(p, 3));
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    if (!ta_wilder_rsi_push(&rsi, static_cast<double>(r->x0))) return;
    DoubleDouble a, b, s;
    // Each early return keeps the later stages untouched, so every average is seeded with real
    // values of the one before.
    if (!ta_ma_ema_update(&first, &a, rsi_value_dd(&rsi))) return;
    if (!ta_ma_ema_update(&second, &b, a)) return;
    if (!ta_ma_sma_update(&signal, &s, b)) return;
    DoubleDouble v = dd_sub(b, s);
    out[0] = v.hi + v.lo;
  }
  void release() noexcept { ta_ma_sma_release(&signal); }
  int32_t copy_from(const DoscState& src) noexcept {
    if (ta_ma_sma_copy(&signal, src.signal) != 0) return -4;
    rsi = src.rsi, first = src.first, second = src.second;
    return 0;
  }
};

struct EriState : TaScaleState {
  DoubleDouble ema, alpha, carry;
  double warm;
  int64_t seen;
  int32_t n;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    double dn = static_cast<double>(n);
    alpha = dd_div({2.0, 0.0}, {dn + 1.0, 0.0});
    // carry is 1 − alpha, formed as its own quotient: for n = 13 they are 12/14 and 2/14.
    carry = dd_div({dn - 1.0, 0.0}, {dn + 1.0, 0.0});
    ema = {0.0, 0.0};
    warm = 0.0;
    seen = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    double c = static_cast<double>(r->close);
    if (seen < n) {
      warm += c;
      seen += 1;
      if (seen < n) {
        out[0] = out[1] = kNaN;
        return;
      }
      // On the n-th bar the mean of the first n closes seeds the average, and that same bar
      // already gives an output.
      ema = dd_div({warm, 0.0}, {static_cast<double>(n), 0.0});
    } else {
      seen += 1;
      ema = dd_add(dd_mul(ema, carry), dd_mul_d(alpha, c));
    }
    out[0] = dd_ticks_to_double(dd_sub({static_cast<double>(r->high), 0.0}, ema), scale, inv_scale);
    out[1] = dd_ticks_to_double(dd_sub({static_cast<double>(r->low), 0.0}, ema), scale, inv_scale);
  }
};

// The decimal constants of FISHER: the nearest double and the remainder.
constexpr DoubleDouble k066{0.66, -3.1086244689504386e-17};
constexpr DoubleDouble k067{0.67, -3.9968028886505634e-17};
constexpr DoubleDouble k099{0.99, 8.881784197001253e-18};
constexpr DoubleDouble k0999{0.999, 8.881784197001253e-19};

struct FisherState {
  TaRollingExtreme hi, lo;
  DoubleDouble value, fish;
  int64_t seen;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    value = fish = {0.0, 0.0};
    seen = 0;
    if (!rolling_extreme_init(&hi, n, true)) return false;
    if (rolling_extreme_init(&lo, n, false)) return true;
    rolling_extreme_release(&hi);
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    // Twice the median price, which stays an integer; the factor cancels in the ratio below.
    int64_t m = r->high + r->low;
    rolling_extreme_push(&hi, m);
    rolling_extreme_push(&lo, m);
    seen += 1;
    if (seen < n) {
      out[0] = out[1] = kNaN;
      return;
    }
    int64_t mx = hi.front_value(), mn = lo.front_value();
    DoubleDouble x{0.0, 0.0};
    // Equals (m − mn)/(mx − mn) − 0.5, between −0.5 and 0.5. A window without range leaves x at 0,
    // so value only decays.
    if (mx != mn) x = dd_quot_i64(2 * m - mx - mn, 2 * (mx - mn));
    value = dd_add(dd_mul(k066, x), dd_mul(k067, value));
    // With x held at 0.5 the recursion tends to 0.33/0.33 = 1, where the quotient below would
    // divide by zero. Beyond ±0.99 value is set to ±0.999, and the capped value is also what the
    // next bar builds on.
    if (dd_less(k099, value)) value = k0999;
    if (dd_less(value, dd_neg(k099))) value = dd_neg(k0999);
    DoubleDouble q = dd_div(dd_add({1.0, 0.0}, value), dd_sub({1.0, 0.0}, value));
    DoubleDouble next = dd_add(dd_mul_d(dd_log(q), 0.5), dd_mul_d(fish, 0.5));
    // The second output is the transform of the bar before, so it is written before fish is
    // replaced; on the first output bar it is the initial 0.
    out[1] = fish.hi + fish.lo;
    fish = next;
    out[0] = fish.hi + fish.lo;
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const FisherState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) return -4;
    value = src.value, fish = src.fish;
    seen = src.seen;
    n = src.n;
    return 0;
  }
};

// ERI alone takes the flat slots, since it owns no buffer; the other states supply release and
// copy_from.
constexpr TaSlotRow kRows[] = {
    {"COPPOCK", ta_state_slots<CoppockState>(nullptr), nullptr},
    {"CRSI", ta_state_slots<CrsiState>(nullptr), nullptr},
    {"CTI", ta_state_slots<CtiState>(nullptr), nullptr},
    {"DOSC", ta_state_slots<DoscState>(nullptr), nullptr},
    {"ERI", TaFlatStateSlots<EriState>::slots(nullptr), nullptr},
    {"FISHER", ta_state_slots<FisherState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsMomentumOscillators = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
