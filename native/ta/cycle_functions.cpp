// The Hilbert-transform functions (HT_DCPERIOD, HT_PHASOR, HT_DCPHASE, HT_SINE, HT_TRENDMODE, HT_TRENDLINE),
// MAMA, and the Swiss-army-knife filters with the Mesa sine wave: flat states over the shared kernels.
#include "hilbert.h"
#include "ma.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Turns a stream of price rows into cycle and filter outputs, one state object per function. Each
// init prepares constants and history, then update consumes one row at a time in order and writes
// that row's outputs. Prices are held as double-double ticks: results in price units go back
// through dd_ticks_to_double with the scale taken at init, while phases, sines and periods leave
// through unitless. States that need warm-up write NaN until ready. The table at the end ties each
// state to its public name and lookback.
inline DoubleDouble tick(const TaRow* r) noexcept { return {static_cast<double>(r->x0), 0.0}; }
inline double unitless(DoubleDouble v) noexcept { return v.hi + v.lo; }

struct DcPeriodState {
  HilbertState h;
  void init(const TaParams*, int64_t) noexcept { ta_hilbert_init(&h, 12); }
  void update(const TaRow* r, double* out) noexcept {
    ta_hilbert_step(&h, tick(r));
    out[0] = h.ready ? unitless(h.smooth_period) : __builtin_nan("");
  }
};

// Both components have the size of a price, so unlike the period they need the scale from
// TaScaleState on the way out.
struct PhasorState : TaScaleState {
  HilbertState h;
  void init(const TaParams*, int64_t s) noexcept {
    init_scale(s);
    ta_hilbert_init(&h, 12);
  }
  void update(const TaRow* r, double* out) noexcept {
    ta_hilbert_step(&h, tick(r));
    if (!h.ready) {
      out[0] = out[1] = __builtin_nan("");
      return;
    }
    out[0] = dd_ticks_to_double(h.i1, scale, inv_scale);
    out[1] = dd_ticks_to_double(h.q1, scale, inv_scale);
  }
};

// Kind 0 phase, 1 sine and lead sine, 2 trend mode, 3 trendline: each computes only the parts it reads.
template <int Kind>
struct CycleState : TaScaleState {
  // Fixed at compile time and passed on every bar, so the shared kernel receives just the parts
  // this kind outputs. A new output in update needs its part added here.
  static constexpr uint32_t kParts = Kind == 0   ? kHtCyclePhase
                                     : Kind == 1 ? kHtCycleSine
                                     : Kind == 2 ? kHtCycleTrendMode
                                                 : kHtCycleTrendline;
  TaHtCycleState c;
  void init(const TaParams*, int64_t s) noexcept {
    init_scale(s);
    ta_ht_cycle_init(&c);
  }
  void update(const TaRow* r, double* out) noexcept {
    ta_ht_cycle_update(&c, tick(r), kParts);
    if (!c.hilbert.ready) {
      out[0] = out[1] = __builtin_nan("");
      return;
    }
    if constexpr (Kind == 0) {
      out[0] = unitless(c.phase);
    } else if constexpr (Kind == 1) {
      out[0] = unitless(c.sine);
      out[1] = unitless(c.lead_sine);
    } else if constexpr (Kind == 2) {
      out[0] = c.trend != 0 ? 1.0 : 0.0;
    } else {
      out[0] = dd_ticks_to_double(c.trendline, scale, inv_scale);
    }
  }
};

// Has no TaScaleState base because MamaState carries its own scale, which ta_mama_init receives.
struct MamaFnState {
  MamaState m;
  void init(const TaParams* p, int64_t s) noexcept { ta_mama_init(&m, p, s); }
  void update(const TaRow* r, double* out) noexcept {
    ta_mama_update(&m, tick(r));
    if (!m.ht.ready) {
      out[0] = out[1] = __builtin_nan("");
      return;
    }
    out[0] = dd_ticks_to_double(m.mama, m.scale, m.inv_scale);
    out[1] = dd_ticks_to_double(m.fama, m.scale, m.inv_scale);
  }
};

// The second-order filter shared by the five Swiss-army-knife kinds (0 HP, 1 two-pole HP, 2 band-pass,
// 3 Butterworth, 4 Gaussian).
template <int Kind>
struct SwakState : TaScaleState {
  // The recurrence is f = c0 * (b0*x + b1*x1 + b2*x2) + a1*f1 + a2*f2. Feedback terms are added,
  // so a1 and a2 already carry their signs. x1 and x2 are the previous two inputs, f1 and f2 the
  // previous two outputs.
  DoubleDouble c0, b0, b1, b2, a1, a2, x1, x2, f1, f2;
  int64_t seen;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    seen = 0;
    x1 = x2 = f1 = f2 = {0.0, 0.0};
    int32_t n = ta_int_param(p, 0);
    const DoubleDouble one{1.0, 0.0};
    DoubleDouble w = dd_div(ta_ht_constants()[HT_TWO_PI], {static_cast<double>(n), 0.0});
    DoubleDouble sw, cw;
    dd_sincos(w, &sw, &cw);
    DoubleDouble beta = dd_mul({2.415, -3.552713678800501e-17}, dd_sub(one, cw));
    // The positive root of alpha^2 + 2*beta*alpha - 2*beta = 0. For n = 20, cos w is about 0.9511,
    // beta 0.1182 and alpha 0.3822. Kinds 1, 3 and 4 build their coefficients from it.
    DoubleDouble alpha = dd_sub(dd_sqrt(dd_add(dd_mul(beta, beta), dd_mul_d(beta, 2.0))), beta);
    DoubleDouble rest = dd_sub(one, alpha);
    b0 = one;
    b1 = b2 = a1 = a2 = {0.0, 0.0};
    if constexpr (Kind == 0) {
      DoubleDouble alpha1 = dd_div(dd_add(dd_add(cw, sw), {-1.0, 0.0}), cw);
      c0 = dd_sub(one, dd_mul_d(alpha1, 0.5));
      // The input weights 1 and -1 sum to zero, so a constant price adds nothing to the output.
      b1 = {-1.0, 0.0};
      a1 = dd_sub(one, alpha1);
    } else if constexpr (Kind == 2) {
      DoubleDouble d = ta_param_dd(p, 1);
      DoubleDouble s2, c2;
      dd_sincos(dd_mul(dd_mul_d(w, 2.0), d), &s2, &c2);
      DoubleDouble g = dd_div(one, c2);
      // The smaller root of a^2 - 2*g*a + 1 = 0. For n = 20 and d = 0.1 the angle is about 0.0628,
      // g 1.00198 and a 0.9391, giving c0 about 0.0305.
      DoubleDouble a = dd_sub(g, dd_sqrt(dd_sub(dd_mul(g, g), one)));
      c0 = dd_mul_d(dd_sub(one, a), 0.5);
      b2 = {-1.0, 0.0};
      a1 = dd_mul(cw, dd_add(one, a));
      a2 = dd_neg(a);
    } else {
      // Both poles sit at 1 - alpha, so 1 - a1 - a2 equals alpha^2. Kinds 3 and 4 choose c0 so
      // that the weighted inputs also total alpha^2, which lets a constant price pass unchanged.
      // The weights 1, -2, 1 of kind 1 sum to zero and remove it.
      a1 = dd_mul_d(rest, 2.0);
      a2 = dd_neg(dd_mul(rest, rest));
      if constexpr (Kind == 1) {
        DoubleDouble h = dd_sub(one, dd_mul_d(alpha, 0.5));
        c0 = dd_mul(h, h);
        b1 = {-2.0, 0.0};
        b2 = one;
      } else if constexpr (Kind == 3) {
        c0 = dd_mul_d(dd_mul(alpha, alpha), 0.25);
        b1 = {2.0, 0.0};
        b2 = one;
      } else {
        c0 = dd_mul(alpha, alpha);
      }
    }
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x = tick(r);
    // The first price stands in for the missing history, so there is no artificial jump. Kinds 0
    // to 2 then start at 0, while the smoothing kinds also seed their past outputs and start at
    // the price itself. This is why a lookback of 0 works.
    if (seen++ == 0) {
      x1 = x2 = x;
      if constexpr (Kind >= 3) f1 = f2 = x;
    }
    DoubleDouble in = dd_add(dd_add(dd_mul(b0, x), dd_mul(b1, x1)), dd_mul(b2, x2));
    DoubleDouble f = dd_add(dd_mul(c0, in), dd_add(dd_mul(a1, f1), dd_mul(a2, f2)));
    // The older slot must be filled before the newer one is overwritten. The unrounded f is
    // stored, so converting the output does not feed rounding error back into the filter.
    x2 = x1;
    x1 = x;
    f2 = f1;
    f1 = f;
    out[0] = dd_ticks_to_double(f, scale, inv_scale);
  }
};

const char* check_swak_bp(const TaParams* p) noexcept {
  double n = p->value[0], d = p->value[1];
  // The bound is strict: with n = 20, d = 5 gives exactly 1 and is refused, while d = 4.9 gives
  // 0.98 and passes. A NaN d fails the first comparison and also gets the message.
  if (d > 0 && 4.0 * d / n < 1.0) return nullptr;
  return "delta must be in (0, timeperiod / 4)";
}

// The Mesa sine wave of a fixed period: the last p prices projected on a sine and a cosine of period p.
struct MswState {
  TaBuffer<DoubleDouble> ring, cosines, sines;
  int32_t capacity, write, period;
  int64_t pushes;
  DoubleDouble root_two;

  bool init(const TaParams* p, int64_t) noexcept {
    period = ta_int_param(p, 0);
    capacity = period > 1 ? period : 1;
    write = 0;
    pushes = 0;
    root_two = dd_sqrt({2.0, 0.0});
    // If one allocation fails, release drops whatever the others obtained before init reports
    // failure.
    if (!ring.allocate(capacity) || !cosines.allocate(period + 1) || !sines.allocate(period + 1)) {
      release();
      return false;
    }
    for (int32_t i = 0; i < period; ++i) ta_ht_sincos_entry(i, period, &sines.data[i], &cosines.data[i]);
    return true;
  }
  // The price k bars before the newest.
  DoubleDouble back(int32_t k) const noexcept {
    // write is the next slot to fill, so the newest price is one before it. With capacity 5, write
    // 1 and k = 3 the index is -3, which wraps to 2.
    int32_t at = write - 1 - k;
    while (at < 0) at += capacity;
    return ring.data[at];
  }
  void update(const TaRow* r, double* out) noexcept {
    ring.data[write] = tick(r);
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    // Until the ring is full, back could reach slots not yet written. A period of 5 gives NaN for
    // four rows and its first value on the fifth.
    if (pushes < capacity) {
      out[0] = out[1] = __builtin_nan("");
      return;
    }
    DoubleDouble x0 = back(0), c{0.0, 0.0}, s{0.0, 0.0};
    // The folding below relies on the cosines of a full period summing to zero. With a single
    // point the sum is 1, so the price itself is the projection.
    if (period == 1) {
      c = x0;
    } else {
      for (int32_t i = 1; i <= (period - 1) / 2; ++i) {
        DoubleDouble xi = back(i), xpi = back(period - i);
        // Bars i and period - i share a cosine and have opposite sines, so one table entry serves
        // both. Subtracting x0 leaves the full sum unchanged and makes a flat window give exactly
        // zero.
        c = dd_add(c, dd_mul(cosines.data[i], dd_add(dd_sub(xi, x0), dd_sub(xpi, x0))));
        s = dd_add(s, dd_mul(sines.data[i], dd_sub(xi, xpi)));
      }
      // An even period has an unpaired middle bar whose cosine is -1, hence the subtraction.
      // Period 2 skips the loop and gives c = x0 - back(1).
      if (period % 2 == 0) c = dd_sub(c, dd_sub(back(period / 2), x0));
    }
    DoubleDouble a = dd_sqrt(dd_add(dd_mul(s, s), dd_mul(c, c)));
    // A zero amplitude has no phase and would divide by zero. The fixed results 1 and 1/sqrt(2)
    // are what the formulas below give for s = 0 and positive c.
    if (a.hi == 0) {
      out[0] = 1.0;
      out[1] = unitless(dd_div({1.0, 0.0}, root_two));
      return;
    }
    out[0] = unitless(dd_div(c, a));
    out[1] = unitless(dd_div(dd_sub(c, s), dd_mul(a, root_two)));
  }
  void release() noexcept {
    ring.release();
    cosines.release();
    sines.release();
  }
  int32_t copy_from(const MswState& src) noexcept {
    // The scalar fields change only after all three buffers have been taken, so a failure returns
    // -4 with them untouched.
    if (!ta_take_buffer(&ring, src.ring) || !ta_take_buffer(&cosines, src.cosines) ||
        !ta_take_buffer(&sines, src.sines)) {
      return -4;
    }
    capacity = src.capacity;
    write = src.write;
    period = src.period;
    pushes = src.pushes;
    root_two = src.root_two;
    return 0;
  }
};

constexpr TaSlots with_check(TaSlots s, const char* (*check)(const TaParams*)) noexcept {
  s.check = check;
  return s;
}

// MSW goes through ta_state_slots because its state owns buffers and defines release and
// copy_from, while the other states use the flat variant.
constexpr TaSlotRow kRows[] = {
    {"HT_DCPERIOD", TaFlatStateSlots<DcPeriodState>::slots(ta_lookback_const<32>), nullptr},
    {"HT_PHASOR", TaFlatStateSlots<PhasorState>::slots(ta_lookback_const<32>), nullptr},
    {"HT_DCPHASE", TaFlatStateSlots<CycleState<0>>::slots(ta_lookback_const<63>), nullptr},
    {"HT_SINE", TaFlatStateSlots<CycleState<1>>::slots(ta_lookback_const<63>), nullptr},
    {"HT_TRENDMODE", TaFlatStateSlots<CycleState<2>>::slots(ta_lookback_const<63>), nullptr},
    {"HT_TRENDLINE", TaFlatStateSlots<CycleState<3>>::slots(ta_lookback_const<63>), nullptr},
    {"MAMA", TaFlatStateSlots<MamaFnState>::slots(ta_lookback_const<32>), nullptr},
    {"SWAK_HP", TaFlatStateSlots<SwakState<0>>::slots(ta_lookback_const<0>), nullptr},
    {"SWAK_2PHP", TaFlatStateSlots<SwakState<1>>::slots(ta_lookback_const<0>), nullptr},
    {"SWAK_BP", with_check(TaFlatStateSlots<SwakState<2>>::slots(ta_lookback_const<0>), check_swak_bp), nullptr},
    {"SWAK_BUTTER", TaFlatStateSlots<SwakState<3>>::slots(ta_lookback_const<0>), nullptr},
    {"SWAK_GAUSS", TaFlatStateSlots<SwakState<4>>::slots(ta_lookback_const<0>), nullptr},
    {"MSW", ta_state_slots<MswState>(ta_lookback_period<-1>), nullptr},
};

}  // namespace

// A namespace-scope const has internal linkage by default, so extern is what makes the table
// visible to other translation units. The row count follows the array.
extern const TaSlotTable kTaSlotsCycle = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
