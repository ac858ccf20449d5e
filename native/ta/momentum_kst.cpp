// FOSC (x0 against the time-series forecast of the bar before, exact while its integers stay in budget),
// KDJ (a stochastic with two moving-average stages and J = 3K − 2D), KST and KSTEXT (four smoothed rates of
// change weighted 1 to 4, and their signal) and PSO (the tanh of a doubly smoothed stochastic).
#include "exact.h"
#include "ma.h"
#include "ma_state.h"
#include "regression_window.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Turns price bars into oscillators through chains of stages: a rolling window or ring gives a raw
// ratio, and in most states moving averages then smooth it. A stage receives input only once the
// stage before it has a value, so the warm-up lengths add up and the outputs stay NaN until the
// last stage is ready. The forecast oscillator instead compares each bar with a regression kept
// from the bar before, in integers where they fit. The states own their buffers and share nothing
// with each other.
constexpr double kNaN = __builtin_nan("");

struct FoscState {
  TaRegressionWindow window;
  i128 num, den;  // the exact forecast num/den, when exact is set
  DoubleDouble forecast;
  int32_t h;
  uint8_t ready, exact;

  bool init(const TaParams* p, int64_t) noexcept {
    // The one parameter is both the window length and the position at which the fitted line is
    // evaluated.
    h = ta_int_param(p, 0);
    num = 0, den = 1;
    forecast = {0.0, 0.0};
    ready = exact = 0;
    return window.init(h);
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t x = r->x0;
    out[0] = kNaN;
    // ready, num, den and forecast still describe the window before this bar, so the output must
    // be formed before x is pushed.
    if (ready) {
      u128 ax = abs_u(i128{x});
      if (x == 0) {
        // A zero x0 has no percentage and gives 0.
        out[0] = 0.0;
      } else if (exact && static_cast<u128>(den) < (u128{1} << 100) / (ax + 1)) {
        // 100·(x − num/den)/x with both sides multiplied by den. For num/den = 196/2 and x = 100:
        // xq = 200, t = 4 and 400/200 = 2 percent. Only the factor 100 can still overflow, and
        // then the ratio is taken in 256 bits.
        i128 xq = i128{x} * den, t = xq - num, hundred;
        if (!__builtin_mul_overflow(t, i128{100}, &hundred)) {
          out[0] = exact_ratio_to_double(hundred, xq);
        } else {
          out[0] = exact_ratio_to_double(i256(t) * i256(100), i256(xq));
        }
      } else {
        DoubleDouble d = dd_sub({static_cast<double>(x), 0.0}, forecast);
        DoubleDouble q = dd_div(dd_mul_d(d, 100.0), {static_cast<double>(x), 0.0});
        out[0] = q.hi + q.lo;
      }
    }
    ready = window.push(x);
    if (!ready) return;
    i128 a = window.a(), b = window.b(), sk = window.sk(), n = window.n;
    u128 limit = u128{1} << 120;
    u128 line = static_cast<u128>(sk + i128{h} * n + 1);
    // Dividing the limit first tests the products without forming them: s·a and b·(h·n − sk) each
    // stay below 2^120, so their sum fits in i128. line is at least |h·n − sk| + 1 because it adds
    // the two parts.
    if (static_cast<u128>(a) < limit / (abs_u(window.s) + 1) && abs_u(b) < limit / line) {
      // This is s/n + (b/a)·(h − sk/n), the mean plus the slope times the distance from the mean
      // position, over the denominator n·a.
      num = window.s * a + b * (i128{h} * n - sk);
      den = n * a;
      exact = 1;
    } else {
      num = 0, den = 1;
      exact = 0;
    }
    // Computed on both branches, because the next bar can fall back to it even when exact is set,
    // if its x0 is too large.
    forecast = window.value(h);
  }
  void release() noexcept { window.release(); }
  int32_t copy_from(const FoscState& src) noexcept {
    if (window.copy_from(src.window) != 0) return -4;
    num = src.num, den = src.den;
    forecast = src.forecast;
    h = src.h;
    ready = src.ready, exact = src.exact;
    return 0;
  }
};

// 100·(close − LL)/(HH − LL); `flat` for a window without range.
DoubleDouble stoch_k(int64_t close, int64_t hh, int64_t ll, double flat) noexcept {
  if (hh == ll) return {flat, 0.0};
  // The differences are taken in integers, so rounding enters only with the quotient.
  return dd_quot_i64(100 * (close - ll), hh - ll);
}

struct KdjState {
  TaRollingExtreme hi, lo;
  TaMaState k_stage, d_stage;
  int32_t fastk;
  int64_t seen;

  bool init(const TaParams* p, int64_t) noexcept {
    fastk = ta_int_param(p, 0);
    seen = 0;
    // ta_ma_state_init takes the type before the period while the parameters list each period
    // before its type, hence the crossed indices 2, 1 and 4, 3.
    bool ok = rolling_extreme_init(&hi, fastk, true) && rolling_extreme_init(&lo, fastk, false) &&
              ta_ma_state_init(&k_stage, ta_int_param(p, 2), ta_int_param(p, 1)) &&
              ta_ma_state_init(&d_stage, ta_int_param(p, 4), ta_int_param(p, 3));
    if (!ok) release();
    return ok;
  }
  void update(const TaRow* r, double* out) noexcept {
    rolling_extreme_push(&hi, r->high);
    rolling_extreme_push(&lo, r->low);
    out[0] = out[1] = out[2] = kNaN;
    int64_t k = seen;
    seen = k + 1;
    // With fastk = 9, bars 0 to 7 only fill the extremes and bar 8 gives the first raw value.
    if (k < fastk - 1) return;
    DoubleDouble rsv = stoch_k(r->close, hi.front_value(), lo.front_value(), 0.0), kv, dv;
    // The short circuit keeps the second average from seeing anything until the first one is
    // ready.
    if (!ta_ma_update(&k_stage, &kv, rsv) || !ta_ma_update(&d_stage, &dv, kv)) return;
    // J can leave the range 0 to 100: K = 90 and D = 60 give 270 − 120 = 150.
    DoubleDouble j = dd_sub(dd_mul_d(kv, 3.0), dd_mul_d(dv, 2.0));
    out[0] = kv.hi + kv.lo;
    out[1] = dv.hi + dv.lo;
    out[2] = j.hi + j.lo;
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
    ta_ma_state_free(&k_stage);
    ta_ma_state_free(&d_stage);
  }
  int32_t copy_from(const KdjState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0 ||
        ta_ma_state_copy(&k_stage, src.k_stage) != 0 || ta_ma_state_copy(&d_stage, src.d_stage) != 0) {
      return -4;
    }
    fastk = src.fastk;
    seen = src.seen;
    return 0;
  }
};

// M = max(r_i + L(t, p_i)), at least 0: the bar at which all four smoothed rates of change are ready.
int32_t kst_settle(const TaParams* p, int32_t t) noexcept {
  int32_t m = 0;
  for (int32_t i = 0; i < 4; ++i) {
    int32_t v = ta_int_param(p, i) + ta_ma_lookback(t, ta_int_param(p, 4 + i));
    if (v > m) m = v;
  }
  return m;
}

template <int Ext>
struct KstState {
  TaRing<int64_t> ring;
  TaMaState stage[4], signal;
  int32_t roc[4], start[4];
  int64_t seen;

  bool init(const TaParams* p, int64_t) noexcept {
    // The plain form uses simple averages throughout and does not read parameters 9 and 10.
    int32_t t = Ext ? ta_int_param(p, 9) : 0, s = Ext ? ta_int_param(p, 10) : 0;
    int32_t m = kst_settle(p, t), longest = 0;
    for (int32_t i = 0; i < 4; ++i) {
      roc[i] = ta_int_param(p, i);
      if (roc[i] > longest) longest = roc[i];
      // Each average starts late enough for all four to give their first value at bar m. Rates of
      // 10, 15, 20, 30 with lookbacks 9, 9, 9, 14 give m = 44 and starts 35, 35, 35, 30. As m is
      // at least roc + lookback, start is never below roc and the older value is already in the
      // ring.
      start[i] = m - ta_ma_lookback(t, ta_int_param(p, 4 + i));
    }
    seen = 0;
    // One slot more than the longest rate, for the current bar and the one longest bars back.
    bool ok = ring.init(longest + 1);
    for (int32_t i = 0; ok && i < 4; ++i) ok = ta_ma_state_init(&stage[i], t, ta_int_param(p, 4 + i));
    if (ok) ok = ta_ma_state_init(&signal, s, ta_int_param(p, 8));
    if (!ok) release();
    return ok;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t k = seen, x = r->x0;
    seen = k + 1;
    ring.push(x);
    out[0] = out[1] = kNaN;
    DoubleDouble sum{0.0, 0.0}, v;
    bool complete = true;
    for (int32_t i = 0; i < 4; ++i) {
      // A stage that is not due must not end the loop, since the later ones may already need this
      // bar.
      if (k < start[i]) {
        complete = false;
        continue;
      }
      // write − 1 is the newest slot. One wrap suffices because roc is below the capacity: write =
      // 5, roc = 30 and capacity 31 give −26, then slot 5, the oldest value.
      int32_t at = ring.write - 1 - roc[i];
      if (at < 0) at += ring.capacity;
      int64_t y = ring.buf.data[at];
      DoubleDouble rc = y == 0 ? DoubleDouble{0.0, 0.0} : dd_quot_i64(100 * (x - y), y);
      if (!ta_ma_update(&stage[i], &v, rc)) {
        complete = false;
        continue;
      }
      sum = dd_add(sum, dd_mul_d(v, static_cast<double>(i + 1)));
    }
    // The signal average is fed only complete sums, so its warm-up begins at bar m.
    if (!complete || !ta_ma_update(&signal, &v, sum)) return;
    out[0] = sum.hi + sum.lo;
    out[1] = v.hi + v.lo;
  }
  void release() noexcept {
    ring.release();
    for (TaMaState& m : stage) ta_ma_state_free(&m);
    ta_ma_state_free(&signal);
  }
  int32_t copy_from(const KstState& src) noexcept {
    if (ring.copy_from(src.ring) != 0 || ta_ma_state_copy(&signal, src.signal) != 0) return -4;
    for (int32_t i = 0; i < 4; ++i) {
      if (ta_ma_state_copy(&stage[i], src.stage[i]) != 0) return -4;
      roc[i] = src.roc[i];
      start[i] = src.start[i];
    }
    seen = src.seen;
    return 0;
  }
};

struct PsoState {
  TaRollingExtreme hi, lo;
  TaEmaCore first, second;
  int32_t fastk;
  int64_t seen;

  bool init(const TaParams* p, int64_t) noexcept {
    fastk = ta_int_param(p, 0);
    seen = 0;
    // Both exponential averages take the same period; they own no buffer, so release leaves them
    // out and copy_from assigns them.
    ta_ema_init(&first, ta_int_param(p, 1));
    ta_ema_init(&second, ta_int_param(p, 1));
    if (!rolling_extreme_init(&hi, fastk, true)) return false;
    if (rolling_extreme_init(&lo, fastk, false)) return true;
    rolling_extreme_release(&hi);
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    rolling_extreme_push(&hi, r->high);
    rolling_extreme_push(&lo, r->low);
    out[0] = kNaN;
    int64_t k = seen;
    seen = k + 1;
    if (k < fastk - 1) return;
    // A window without range counts as 50, which the next line turns into a neutral 0.
    DoubleDouble pk = stoch_k(r->close, hi.front_value(), lo.front_value(), 50.0), a, b;
    DoubleDouble v = dd_div(dd_sub(pk, {50.0, 0.0}), {10.0, 0.0});
    if (!ta_ma_ema_update(&first, &a, v) || !ta_ma_ema_update(&second, &b, a)) return;
    // tanh(b/2) equals (e^b − 1)/(e^b + 1), which confines the output to −1 to 1. A steady close
    // at the top of its range gives v = 5 and an output near 0.987.
    DoubleDouble t = dd_tanh(dd_mul_d(b, 0.5));
    out[0] = t.hi + t.lo;
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const PsoState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) return -4;
    first = src.first, second = src.second;
    fastk = src.fastk;
    seen = src.seen;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"FOSC", ta_state_slots<FoscState>(nullptr), nullptr},
    {"KDJ", ta_state_slots<KdjState>(nullptr), nullptr},
    {"KST", ta_state_slots<KstState<0>>(nullptr), nullptr},
    {"KSTEXT", ta_state_slots<KstState<1>>(nullptr), nullptr},
    {"PSO", ta_state_slots<PsoState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsMomentumKst = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
