// MACD (its own exponential averages, both legs seeded at bar s − 1 by plain means, the signal by the mean
// of the first g differences) and MACDFIX (the fixed weights 0.15 and 0.075 on the exponential component).
#include <algorithm>

#include "ma.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Keeps the fast, slow and signal averages of the two classic forms in double-double and writes
// line, signal and their difference through one shared helper. Both forms hold back the fast leg
// so that it gets its seed on the same bar as the slow one. They differ in who runs the warm-up:
// the first state does it by hand with running sums, the second leaves it to the shared
// exponential component.
constexpr double kNaN = __builtin_nan("");

void write_three(double* out, DoubleDouble m, DoubleDouble g, int64_t scale, DoubleDouble inv) noexcept {
  out[0] = dd_ticks_to_double(m, scale, inv);
  out[1] = dd_ticks_to_double(g, scale, inv);
  // Subtracts before rounding, so this output can differ in the last digit from out[0] − out[1].
  out[2] = dd_ticks_to_double(dd_sub(m, g), scale, inv);
}

struct MacdState {
  DoubleDouble ef, es, eg, signal_sum;
  DdSmoothing wf, ws, wg;
  double fast_sum, slow_sum;
  int64_t bars;
  int32_t f, s, g;
  int64_t scale;
  DoubleDouble inv_scale;

  void init(const TaParams* p, int64_t sc) noexcept {
    *this = MacdState{};
    int32_t a = ta_int_param(p, 0), b = ta_int_param(p, 1);
    // Everything below relies on f ≤ s, so the periods are ordered here.
    f = std::min(a, b);
    s = std::max(a, b);
    g = ta_int_param(p, 2);
    wf = dd_smoothing(2.0, f + 1.0);
    ws = dd_smoothing(2.0, s + 1.0);
    wg = dd_smoothing(2.0, g + 1.0);
    scale = sc;
    inv_scale = dd_reciprocal(static_cast<double>(sc));
  }
  void update(const TaRow* r, double* out) noexcept {
    double x = static_cast<double>(r->x0);
    int64_t t = bars;
    bars = t + 1;
    // First bar with output. For s = 26 and g = 9 it is bar 33: the first difference comes at bar
    // 25 and the ninth at bar 33.
    int64_t k = int64_t{s} + g - 2;
    DoubleDouble xd{x, 0.0};
    if (t > k) {
      es = dd_smooth(es, xd, ws);
      ef = dd_smooth(ef, xd, wf);
      DoubleDouble m = dd_sub(ef, es);
      eg = dd_smooth(eg, m, wg);
      write_three(out, m, eg, scale, inv_scale);
      return;
    }
    out[0] = out[1] = out[2] = kNaN;
    if (t < s - 1) {
      slow_sum += x;
      // The fast mean covers only the last f bars up to s − 1: with 12 and 26, bars 14 to 25.
      if (t >= s - f) fast_sum += x;
      return;
    }
    if (t == s - 1) {
      slow_sum += x;
      fast_sum += x;
      ef = dd_div({fast_sum, 0.0}, {static_cast<double>(f), 0.0});
      es = dd_div({slow_sum, 0.0}, {static_cast<double>(s), 0.0});
    } else {
      es = dd_smooth(es, xd, ws);
      ef = dd_smooth(ef, xd, wf);
    }
    DoubleDouble m = dd_sub(ef, es);
    // Runs from bar s − 1 to bar k, exactly g differences; after that the signal is smoothed
    // instead.
    signal_sum = dd_add(signal_sum, m);
    if (t < k) return;
    eg = dd_div(signal_sum, {static_cast<double>(g), 0.0});
    write_three(out, m, eg, scale, inv_scale);
  }
};

struct MacdFixState {
  TaEmaCore fast, slow, signal;
  int64_t scale;
  DoubleDouble inv_scale;
  int64_t bars;

  void init(const TaParams* p, int64_t sc) noexcept {
    ta_ema_init(&fast, 12);
    ta_ema_init(&slow, 26);
    // The decimal weights 0.15 and 0.075, exactly: 3/20 and 3/40 of each new input.
    fast.weights = dd_smoothing(3.0, 20.0);
    // The weights are replaced after ta_ema_init so that they stand; the periods 12 and 26 would
    // imply 2/13 and 2/27, not 0.15 and 0.075.
    slow.weights = dd_smoothing(3.0, 40.0);
    ta_ema_init(&signal, ta_int_param(p, 0));
    scale = sc;
    inv_scale = dd_reciprocal(static_cast<double>(sc));
    bars = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x{static_cast<double>(r->x0), 0.0};
    int64_t t = bars;
    bars = t + 1;
    out[0] = out[1] = out[2] = kNaN;
    DoubleDouble f, s, g;
    // 14 is 26 − 12: the fast leg takes its 12th input on bar 25, where the slow leg takes its
    // 26th.
    if (t < 14) {
      ta_ema_core_update(&slow, &s, x);
      return;
    }
    bool fr = ta_ema_core_update(&fast, &f, x);
    bool sr = ta_ema_core_update(&slow, &s, x);
    if (!fr || !sr) return;
    DoubleDouble m = dd_sub(f, s);
    if (!ta_ema_core_update(&signal, &g, m)) return;
    write_three(out, m, g, scale, inv_scale);
  }
};

// These states hold plain values only and have no release or copy_from, hence the flat slots.
constexpr TaSlotRow kRows[] = {
    {"MACD", TaFlatStateSlots<MacdState>::slots(nullptr), nullptr},
    {"MACDFIX", TaFlatStateSlots<MacdFixState>::slots(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsMomentumMacd = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
