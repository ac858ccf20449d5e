// MACDEXT, APO and PPO: an exact integer path when every average is a simple, weighted or triangular one of
// at most 4096 bars (TaExactWindow; one correctly rounded ratio per output), else the shared moving-average
// state of any MA type in double-double. MACDEXT's fast leg starts late so that both legs give their first
// value together.
#include <algorithm>

#include "exact.h"
#include "ma_state.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Computes the gap between a fast and a slow moving average, either absolute or in percent of the
// slow one, and in the three-output form also a smoothed signal of that gap. Each state chooses
// its path once, in init: windows that carry integer numerators over fixed divisors, or
// double-double averages. Each update takes one bar, advances the averages and leaves NaN in the
// outputs until the legs it depends on have values. The table at the end ties each indicator name
// to its state.
constexpr double kNaN = __builtin_nan("");

// An exact moving sum of int128 values: kind 0 simple, 2 weighted, 5 triangular; value numerator/divisor.
struct TaExactWindow {
  // Simple and weighted windows use first alone; a triangular one pushes each full sum of first
  // into second and sums those again.
  TaRing<i128> first, second;
  int32_t kind = 0, n = 1;
  int64_t pushes = 0;
  i128 s = 0, w = 0, u = 0;

  bool init(int32_t type, int32_t period) noexcept {
    n = period;
    kind = period <= 1 ? 0 : type;
    pushes = 0;
    s = w = u = 0;
    // The two triangular lengths satisfy b + c − 1 = n, so the first value arrives at push n: n =
    // 5 gives 3 and 3, n = 6 gives 3 and 4.
    int32_t b = (n + 1) / 2, c = n % 2 ? b : n / 2 + 1;
    if (!first.init(kind == 5 ? b : n)) return false;
    if (second.init(kind == 5 ? c : 1)) return true;
    first.release();
    return false;
  }
  i128 divisor() const noexcept {
    // Weights 1 to n add up to n(n + 1)/2; the triangular case counts b·c terms, 12 for n = 6.
    if (kind == 2) return i128{n} * (n + 1) / 2;
    if (kind == 5) return i128{first.capacity} * second.capacity;
    return n;
  }
  // Returns true once num covers full windows. Before that num must be ignored, since the simple
  // and weighted kinds already write partial sums to it.
  bool push(i128 v, i128* num) noexcept {
    pushes += 1;
    bool full_before = first.full();
    i128 old = first.leaving();
    if (kind == 2) {
      if (!full_before) {
        w += pushes * v;
      } else {
        // Sliding lowers every old weight by one, which subtracts the sum s from before this push,
        // so w must change before s does. For n = 3 over 1, 2, 3: w = 14 and s = 6; pushing 4
        // gives 14 + 12 − 6 = 20 = 1·2 + 2·3 + 3·4.
        w = w + n * v - s;
      }
    }
    first.push(v);
    s = s + v - (full_before ? old : 0);
    if (kind == 2) {
      *num = w;
      return first.full();
    }
    if (kind == 0) {
      *num = s;
      return first.full();
    }
    // Partial sums must not reach second, or they would count as full terms of the triangular
    // average.
    if (!first.full()) return false;
    bool full2 = second.full();
    i128 old2 = second.leaving();
    second.push(s);
    u = u + s - (full2 ? old2 : 0);
    *num = u;
    return second.full();
  }
  void release() noexcept {
    first.release();
    second.release();
  }
  int32_t copy_from(const TaExactWindow& src) noexcept {
    if (first.copy_from(src.first) != 0 || second.copy_from(src.second) != 0) return -4;
    kind = src.kind, n = src.n, pushes = src.pushes;
    s = src.s, w = src.w, u = src.u;
    return 0;
  }
};

bool exact_type(int32_t t) noexcept { return t == 0 || t == 2 || t == 5; }
bool exact_period(int32_t n) noexcept { return n >= 1 && n <= 4096; }

struct MacdExtState {
  TaMaState ma[3];         // fast leg, slow leg, signal (general path)
  TaExactWindow win[3];    // the same on the exact path
  int64_t scale;
  DoubleDouble inv_scale;
  int32_t lf, ls;
  int64_t bars;
  uint8_t exact;
  i128 df, ds;

  bool init(const TaParams* p, int64_t sc) noexcept {
    int32_t fp = ta_int_param(p, 0), ft = ta_int_param(p, 1), sp = ta_int_param(p, 2), st = ta_int_param(p, 3);
    int32_t gp = ta_int_param(p, 4), gt = ta_int_param(p, 5);
    // Each type moves with its period, so the shorter period is the fast leg whichever order the
    // parameters come in.
    if (sp < fp) {
      std::swap(fp, sp);
      std::swap(ft, st);
    }
    scale = sc;
    inv_scale = dd_reciprocal(static_cast<double>(sc));
    lf = ta_ma_lookback(ft, fp);
    ls = ta_ma_lookback(st, sp);
    bars = 0;
    // One unsuitable type or period sends all three averages to the general path; the two
    // representations are not mixed within a state.
    exact = exact_type(ft) && exact_type(st) && exact_type(gt) && exact_period(fp) && exact_period(sp) &&
            exact_period(gp);
    bool ok = exact ? win[0].init(ft, fp) && win[1].init(st, sp) && win[2].init(gt, gp)
                    : ta_ma_state_init(&ma[0], ft, fp) && ta_ma_state_init(&ma[1], st, sp) &&
                          ta_ma_state_init(&ma[2], gt, gp);
    df = win[0].divisor();
    ds = win[1].divisor();
    if (!ok) release();
    return ok;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t t = bars;
    bars = t + 1;
    out[0] = out[1] = out[2] = kNaN;
    if (exact) {
      i128 v = r->x0, f = 0, s = 0, g = 0;
      // Only the slow leg sees the first ls − lf bars: with lookbacks 11 and 25 the fast leg
      // starts at bar 14 and both are ready at bar 25. If the difference is zero or negative, both
      // start at bar 0.
      if (t < ls - lf) {
        win[1].push(v, &s);
        return;
      }
      bool fr = win[0].push(v, &f), sr = win[1].push(v, &s);
      if (!fr || !sr) return;
      // f/df − s/ds over the common denominator df·ds. Averages of 2 and 3 bars with f = 50 and s
      // = 60 give 150 − 120 = 30, and 30/6 = 5 = 25 − 20.
      i128 num = f * ds - s * df;
      if (!win[2].push(num, &g)) return;
      i128 dg = win[2].divisor(), d = df * ds * scale;
      out[0] = exact_ratio_to_double(num, d);
      out[1] = exact_ratio_to_double(g, d * dg);
      // m − signal is num/d − g/(d·dg), brought over one denominator so that it is rounded once
      // and not taken from two rounded outputs.
      out[2] = exact_ratio_to_double(dg * num - g, d * dg);
      return;
    }
    DoubleDouble x{static_cast<double>(r->x0), 0.0}, f, s, g;
    if (t < ls - lf) {
      ta_ma_update(&ma[1], &s, x);
      return;
    }
    bool fr = ta_ma_update(&ma[0], &f, x), sr = ta_ma_update(&ma[1], &s, x);
    if (!fr || !sr) return;
    DoubleDouble m = dd_sub(f, s);
    if (!ta_ma_update(&ma[2], &g, m)) return;
    out[0] = dd_ticks_to_double(m, scale, inv_scale);
    out[1] = dd_ticks_to_double(g, scale, inv_scale);
    out[2] = dd_ticks_to_double(dd_sub(m, g), scale, inv_scale);
  }
  void release() noexcept {
    // Covers both representations whichever is active; init also comes here after a failure, when
    // some members were never initialised.
    for (int i = 0; i < 3; ++i) {
      ta_ma_state_free(&ma[i]);
      win[i].release();
    }
  }
  int32_t copy_from(const MacdExtState& src) noexcept {
    for (int i = 0; i < 3; ++i) {
      if (ta_ma_state_copy(&ma[i], src.ma[i]) != 0 || win[i].copy_from(src.win[i]) != 0) return -4;
    }
    scale = src.scale, inv_scale = src.inv_scale;
    lf = src.lf, ls = src.ls;
    bars = src.bars;
    exact = src.exact;
    df = src.df, ds = src.ds;
    return 0;
  }
};

// Mode 0 APO, 1 PPO.
template <int Ppo>
struct ApoState {
  TaMaState ma[2];
  TaExactWindow win[2];
  int64_t scale;
  DoubleDouble inv_scale;
  uint8_t exact;
  i128 df, ds;

  bool init(const TaParams* p, int64_t sc) noexcept {
    int32_t a = ta_int_param(p, 0), b = ta_int_param(p, 1), t = ta_int_param(p, 2);
    // Both legs share one type, so ordering the periods is enough and no type has to move with
    // them.
    int32_t fp = std::min(a, b), sp = std::max(a, b);
    scale = sc;
    inv_scale = dd_reciprocal(static_cast<double>(sc));
    exact = exact_type(t) && fp >= 1 && sp <= 4096;
    bool ok = exact ? win[0].init(t, fp) && win[1].init(t, sp)
                    : ta_ma_state_init(&ma[0], t, fp) && ta_ma_state_init(&ma[1], t, sp);
    df = win[0].divisor();
    ds = win[1].divisor();
    if (!ok) release();
    return ok;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    if (exact) {
      i128 f = 0, s = 0;
      // Both legs take every bar from the first one on; the result waits for the later of the two.
      bool fr = win[0].push(r->x0, &f), sr = win[1].push(r->x0, &s);
      if (!fr || !sr) return;
      i128 num = f * ds - s * df;
      if (Ppo) {
        // 100·(f/df − s/ds)/(s/ds) reduces to 100·num/(df·s), so ds and the price scale cancel.
        // With f = 50, df = 2, s = 60, ds = 3: 3000/120 = 25 percent. A zero slow average yields
        // 0.
        out[0] = s == 0 ? 0.0 : exact_ratio_to_double(100 * num, df * s);
      } else {
        out[0] = exact_ratio_to_double(num, df * ds * scale);
      }
      return;
    }
    DoubleDouble x{static_cast<double>(r->x0), 0.0}, f, s;
    bool fr = ta_ma_update(&ma[0], &f, x), sr = ta_ma_update(&ma[1], &s, x);
    if (!fr || !sr) return;
    DoubleDouble d = dd_sub(f, s);
    if (!Ppo) {
      out[0] = dd_ticks_to_double(d, scale, inv_scale);
    } else if (s.hi == 0) {
      out[0] = 0.0;
    } else {
      DoubleDouble q = dd_div(dd_mul_d(d, 100.0), s);
      out[0] = q.hi + q.lo;
    }
  }
  void release() noexcept {
    for (int i = 0; i < 2; ++i) {
      ta_ma_state_free(&ma[i]);
      win[i].release();
    }
  }
  int32_t copy_from(const ApoState& src) noexcept {
    for (int i = 0; i < 2; ++i) {
      if (ta_ma_state_copy(&ma[i], src.ma[i]) != 0 || win[i].copy_from(src.win[i]) != 0) return -4;
    }
    scale = src.scale, inv_scale = src.inv_scale;
    exact = src.exact;
    df = src.df, ds = src.ds;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"APO", ta_state_slots<ApoState<0>>(nullptr), nullptr},
    {"MACDEXT", ta_state_slots<MacdExtState>(nullptr), nullptr},
    {"PPO", ta_state_slots<ApoState<1>>(nullptr), nullptr},
};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes the table
// visible to other translation units.
extern const TaSlotTable kTaSlotsMomentumApo = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
