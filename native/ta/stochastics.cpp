// STOCH on its exact-SMA path (window extremes of the ticks, double-double %K rings re-summed every bar),
// WILLR and IMI (one correctly rounded ratio each), ULTOSC (three sorted windows of buying pressure and true
// range in int128) and TRIX (the rate of change of a triple exponential average).
#include <algorithm>

#include "exact.h"
#include "ma.h"
#include "ma_state.h"
#include "rolling.h"
#include "rsi.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Turns rows of integer ticks into oscillator values, one state struct per calculation, each
// advanced by update one row at a time in bar order. Raw prices stay in integers or double-doubles
// until a closing ratio or hi + lo sum rounds them to a double. States that own buffers share one
// contract: init returns false when memory runs out, release gives the buffers back, and copy_from
// answers -4 if a buffer cannot be taken. The table at the end ties each catalogue name to the
// slots generated from its state.
constexpr double kNaN = __builtin_nan("");

// n/d as a double-double: the int64 rule when both fit, else the exact conversions and long division.
DoubleDouble quot_i128(i128 n, i128 d) noexcept {
  constexpr i128 kMax = INT64_MAX, kMin = INT64_MIN;
  // Both operands are tested because narrowing either one outside the int64 range would drop its
  // high bits.
  if (n <= kMax && n >= kMin && d <= kMax && d >= kMin) {
    return dd_quot_i64(static_cast<int64_t>(n), static_cast<int64_t>(d));
  }
  return dd_div(dd_from_int128(n), dd_from_int128(d));
}

// 100·(close − LL)/(HH − LL), 0 for a flat window.
DoubleDouble fast_k(int64_t close, int64_t hh, int64_t ll) noexcept {
  // Multiplying by 100 before dividing keeps the numerator an exact integer: close 105, low 100
  // and high 120 give 500/20 = 25.
  if (hh == ll) return {0.0, 0.0};
  return dd_quot_i64(100 * (close - ll), hh - ll);
}

// A ring of double-doubles summed afresh, oldest first, on every read.
struct DdWindow {
  TaBuffer<DoubleDouble> buf;
  // write is the next slot to fill and, once the ring is full, also the slot of the oldest value.
  int32_t capacity = 1, write = 0;

  bool init(int32_t n) noexcept {
    // A length below 1 becomes 1, so there is a slot to write and the wrap test in push works.
    capacity = n > 1 ? n : 1;
    write = 0;
    return buf.allocate(capacity);
  }
  void push(DoubleDouble v) noexcept {
    buf.data[write] = v;
    write = write + 1 == capacity ? 0 : write + 1;
  }
  DoubleDouble sum() const noexcept {
    DoubleDouble s{0.0, 0.0};
    // Double-double addition rounds, so the order of the terms is part of the result. With
    // capacity 3 and write 1 the slots are read 1, 2, 0. The loop covers the whole capacity, so
    // callers wait until that many values have been pushed.
    for (int32_t k = 0, at = write; k < capacity; ++k) {
      s = dd_add(s, buf.data[at]);
      at = at + 1 == capacity ? 0 : at + 1;
    }
    return s;
  }
  int32_t copy_from(const DdWindow& src) noexcept {
    if (!ta_take_buffer(&buf, src.buf)) return -4;
    capacity = src.capacity;
    write = src.write;
    return 0;
  }
};

// STOCH with both MA types 0 takes the exact-SMA path (re-summed double-double %K rings); every other
// STOCH and STOCHF take the general path of window extremes and two moving-average stages.
template <int Fast>
struct StochState {
  TaRollingExtreme hi, lo;
  DdWindow fast, slow;
  TaMaState first, second;
  // The reciprocals of sk and sd are computed once, and the exact path multiplies its sums by them
  // instead of dividing.
  DoubleDouble inv_k, inv_d;
  // Rows taken before the current one; update reads it as the zero-based bar index t.
  int64_t seen;
  int32_t kp, sk, sd;
  // Chooses which pair does the smoothing: the rings fast and slow when set, the states first and
  // second otherwise. Only the chosen pair is initialised.
  uint8_t exact;

  bool init(const TaParams* p, int64_t) noexcept {
    kp = ta_int_param(p, 0);
    seen = 0;
    // The parameter order depends on Fast: kp, sd, t2 when it is set, and kp, sk, t1, sd, t2 when
    // it is not.
    int32_t t1 = Fast ? 10 : ta_int_param(p, 2), t2 = ta_int_param(p, Fast ? 2 : 4);
    sk = Fast ? 1 : ta_int_param(p, 1);
    sd = ta_int_param(p, Fast ? 1 : 3);
    exact = !Fast && t1 == 0 && t2 == 0;
    inv_k = dd_reciprocal(static_cast<double>(sk));
    inv_d = dd_reciprocal(static_cast<double>(sd));
    bool ok = rolling_extreme_init(&hi, kp, true) && rolling_extreme_init(&lo, kp, false);
    if (ok && exact) ok = fast.init(sk) && slow.init(sd);
    if (ok && !exact) ok = ta_ma_state_init(&first, t1, sk) && ta_ma_state_init(&second, t2, sd);
    // release touches both smoothing pairs, including the one init did not set up, so every
    // member's release has to accept an untouched member.
    if (!ok) release();
    return ok;
  }
  void update(const TaRow* r, double* out) noexcept {
    rolling_extreme_push(&hi, r->high);
    rolling_extreme_push(&lo, r->low);
    int64_t t = seen;
    seen = t + 1;
    // Both outputs start as NaN, so each early return below reports a bar that is not ready.
    out[0] = out[1] = kNaN;
    if (t < kp - 1) return;
    DoubleDouble fk = fast_k(r->close, hi.front_value(), lo.front_value()), k, d;
    if (!exact) {
      // The second stage is fed only with values the first has produced. %K stays NaN until %D
      // exists too, so both outputs begin on the same bar.
      if (!ta_ma_update(&first, &k, fk) || !ta_ma_update(&second, &d, k)) return;
      out[0] = k.hi + k.lo;
      out[1] = d.hi + d.lo;
      return;
    }
    fast.push(fk);
    // The first fast value arrives at t = kp - 1, so sk of them exist from t = kp + sk - 2. With
    // kp 5, sk 3 and sd 3, fast values start at t = 4, %K at t = 6 and the outputs at t = 8. The
    // int64 cast keeps the sum from overflowing int32.
    if (t < int64_t{kp} + sk - 2) return;
    k = dd_mul(fast.sum(), inv_k);
    // This push comes before the next warm-up test because the slow ring has to fill while the
    // outputs are still NaN.
    slow.push(k);
    if (t < int64_t{kp} + sk + sd - 3) return;
    d = dd_mul(slow.sum(), inv_d);
    out[0] = k.hi + k.lo;
    out[1] = d.hi + d.lo;
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
    fast.buf.release();
    slow.buf.release();
    ta_ma_state_free(&first);
    ta_ma_state_free(&second);
  }
  int32_t copy_from(const StochState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0 ||
        fast.copy_from(src.fast) != 0 || slow.copy_from(src.slow) != 0 || ta_ma_state_copy(&first, src.first) != 0 ||
        ta_ma_state_copy(&second, src.second) != 0) {
      return -4;
    }
    inv_k = src.inv_k;
    inv_d = src.inv_d;
    seen = src.seen;
    kp = src.kp;
    sk = src.sk;
    sd = src.sd;
    exact = src.exact;
    return 0;
  }
};

// The RSI of x0 exactly as RSI computes it, placed in the range of its last fastk_period values, then one
// moving-average stage.
struct StochRsiState {
  TaRsiState rsi;
  TaBuffer<DoubleDouble> ring;
  int32_t capacity, write, fastk;
  int64_t pushes;
  TaMaState stage;

  bool init(const TaParams* p, int64_t) noexcept {
    ta_rsi_init(&rsi, ta_int_param(p, 0));
    fastk = ta_int_param(p, 1);
    capacity = fastk > 1 ? fastk : 1;
    write = 0;
    pushes = 0;
    if (!ring.allocate(capacity)) return false;
    if (ta_ma_state_init(&stage, ta_int_param(p, 3), ta_int_param(p, 2))) return true;
    ring.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = out[1] = kNaN;
    // Nothing enters the ring until the RSI has a value, so pushes counts RSI values and not rows.
    if (!ta_wilder_rsi_push(&rsi, static_cast<double>(r->x0))) return;
    double v = ta_wilder_rsi_value(&rsi);
    ring.data[write] = {v, 0.0};
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    if (pushes < fastk) return;
    // Extremes do not depend on order, so the scan starts at slot 0 and ignores write. The test on
    // pushes above ensures each slot has been written.
    DoubleDouble hi = ring.data[0], lo = ring.data[0];
    for (int32_t k = 1; k < capacity; ++k) {
      if (dd_less(hi, ring.data[k])) hi = ring.data[k];
      if (dd_less(ring.data[k], lo)) lo = ring.data[k];
    }
    DoubleDouble k{0.0, 0.0}, d;
    // The flat case is tested first because v then equals both extremes. A v sitting on one
    // extreme gets exactly 100 or 0 without a division; otherwise v 35 in a range of 20 to 80
    // gives 100·15/60 = 25.
    if (hi.hi == lo.hi && hi.lo == lo.lo) {
      k = {0.0, 0.0};
    } else if (v == hi.hi) {
      k = {100.0, 0.0};
    } else if (v == lo.hi) {
      k = {0.0, 0.0};
    } else {
      k = dd_div(dd_mul_d(two_sum(v, -lo.hi), 100.0), two_sum(hi.hi, -lo.hi));
    }
    if (!ta_ma_update(&stage, &d, k)) return;
    out[0] = k.hi + k.lo;
    out[1] = d.hi + d.lo;
  }
  void release() noexcept {
    ring.release();
    ta_ma_state_free(&stage);
  }
  int32_t copy_from(const StochRsiState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring) || ta_ma_state_copy(&stage, src.stage) != 0) return -4;
    // The RSI state is copied by plain assignment and has no release, unlike the ring and the
    // stage.
    rsi = src.rsi;
    capacity = src.capacity, write = src.write, fastk = src.fastk;
    pushes = src.pushes;
    return 0;
  }
};

struct WillrState {
  TaRollingExtreme hi, lo;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t n = ta_int_param(p, 0);
    if (!rolling_extreme_init(&hi, n, true)) return false;
    if (rolling_extreme_init(&lo, n, false)) return true;
    // The first window is already set up when the second fails, so it is handed back here.
    rolling_extreme_release(&hi);
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    rolling_extreme_push(&hi, r->high);
    rolling_extreme_push(&lo, r->low);
    int64_t hh = hi.front_value(), ll = lo.front_value();
    // With close 105, highest 120 and lowest 100 this is -1500/20 = -75. There is no warm-up test,
    // so a value is written even while the windows are filling; the stream's lookback masks early
    // bars.
    out[0] = hh == ll ? 0.0 : exact_ratio_to_double(100 * (i128{r->close} - hh), i128{hh} - ll);
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const WillrState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) return -4;
    return 0;
  }
};

struct ImiState {
  TaWideRing up, down;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t n = ta_int_param(p, 0);
    if (!up.init(n)) return false;
    if (down.init(n)) return true;
    up.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t d = r->close - r->open;
    // Each row pushes to both rings, with 0 on the side that did not move, so the two windows
    // cover the same bars. Sums of 3 up and 1 down give 300/4 = 75, and a window without any
    // movement gives 50.
    up.push(d > 0 ? d : 0);
    down.push(d < 0 ? -d : 0);
    i128 total = up.sum + down.sum;
    out[0] = total == 0 ? 50.0 : exact_ratio_to_double(100 * up.sum, total);
  }
  void release() noexcept {
    up.release();
    down.release();
  }
  int32_t copy_from(const ImiState& src) noexcept {
    if (up.copy_from(src.up) != 0 || down.copy_from(src.down) != 0) return -4;
    return 0;
  }
};

struct UltoscState {
  TaWideRing ring[6];  // buying pressure and true range over the shortest, middle and longest period
  int32_t period[3];
  int64_t previous, seen;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t a[3] = {ta_int_param(p, 0), ta_int_param(p, 1), ta_int_param(p, 2)};
    // Sorting makes the result independent of the order in which the periods were given, and fixes
    // which one gets the largest weight in update.
    std::sort(a, a + 3);
    previous = 0;
    seen = 0;
    for (int i = 0; i < 3; ++i) period[i] = a[i] > 1 ? a[i] : 1;
    for (int i = 0; i < 6; ++i) {
      // i / 2 gives rings 0 and 1 the first period, 2 and 3 the second, 4 and 5 the third. Even
      // rings hold buying pressure, odd ones true range.
      if (!ring[i].init(period[i / 2])) {
        release();
        return false;
      }
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    seen += 1;
    out[0] = kNaN;
    // The first row has no earlier close to measure from, so it only supplies one.
    if (seen == 1) {
      previous = r->close;
      return;
    }
    // The previous close widens the bar, so it must be read before being replaced. Low 98, high
    // 104, previous 95 and close 103 give a pressure of 8 over a range of 9.
    int64_t tl = std::min(r->low, previous), th = std::max(r->high, previous);
    previous = r->close;
    for (int i = 0; i < 3; ++i) {
      ring[2 * i].push(r->close - tl);
      ring[2 * i + 1].push(th - tl);
    }
    // Ring 4 has the longest period and all rings are pushed together, so the shorter windows are
    // full by then.
    if (ring[4].pushes < period[2]) return;
    DoubleDouble avg[3];
    for (int i = 0; i < 3; ++i) {
      i128 tr = ring[2 * i + 1].sum;
      avg[i] = tr == 0 ? DoubleDouble{0.0, 0.0} : quot_i128(ring[2 * i].sum, tr);
    }
    // The weights 4, 2 and 1 add up to the divisor 7, so three averages of 0.5 give 3.5·100/7 =
    // 50.
    DoubleDouble s = dd_add(dd_add(dd_mul_d(avg[0], 4.0), dd_mul_d(avg[1], 2.0)), avg[2]);
    DoubleDouble q = dd_div(dd_mul_d(s, 100.0), {7.0, 0.0});
    out[0] = q.hi + q.lo;
  }
  void release() noexcept {
    for (TaWideRing& x : ring) x.release();
  }
  int32_t copy_from(const UltoscState& src) noexcept {
    for (int i = 0; i < 6; ++i) {
      if (ring[i].copy_from(src.ring[i]) != 0) return -4;
    }
    for (int i = 0; i < 3; ++i) period[i] = src.period[i];
    previous = src.previous;
    seen = src.seen;
    return 0;
  }
};

struct TrixState {
  TaEmaCore e[3];
  DoubleDouble previous;
  uint8_t has_previous;

  void init(const TaParams* p, int64_t) noexcept {
    int32_t n = ta_int_param(p, 0);
    for (TaEmaCore& c : e) ta_ema_init(&c, n);
    previous = {0.0, 0.0};
    has_previous = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    DoubleDouble v{static_cast<double>(r->x0), 0.0};
    // v is both input and output, so each average smooths the one before it. A stage that is not
    // ready ends the update before previous is touched.
    for (TaEmaCore& c : e) {
      if (!ta_ema_core_update(&c, &v, v)) return;
    }
    // The first complete triple average has nothing to be compared with, so that bar stays NaN and
    // only stores its value. After that, 200 followed by 203 gives 100·3/200 = 1.5.
    if (has_previous) {
      if (previous.hi == 0) {
        out[0] = 0.0;
      } else {
        DoubleDouble q = dd_div(dd_mul_d(dd_sub(v, previous), 100.0), previous);
        out[0] = q.hi + q.lo;
      }
    }
    previous = v;
    has_previous = 1;
  }
};

// The STOCH rows limit the batch to high, low and close, the only columns StochState::update
// reads; reading another field there means widening the mask.
constexpr TaSlotRow kRows[] = {
    {"IMI", ta_state_slots<ImiState>(nullptr), nullptr},
    {"STOCH", ta_state_slots<StochState<0>, kInHigh | kInLow | kInClose>(nullptr), nullptr},
    {"STOCHF", ta_state_slots<StochState<1>, kInHigh | kInLow | kInClose>(nullptr), nullptr},
    {"STOCHRSI", ta_state_slots<StochRsiState>(nullptr), nullptr},
    {"TRIX", TaFlatStateSlots<TrixState>::slots(nullptr), nullptr},
    {"ULTOSC", ta_state_slots<UltoscState>(nullptr), nullptr},
    {"WILLR", ta_state_slots<WillrState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsStochastics = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
