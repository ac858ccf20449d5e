// The Hilbert-transform functions (HT_DCPERIOD, HT_PHASOR, HT_DCPHASE, HT_SINE, HT_TRENDMODE, HT_TRENDLINE),
// MAMA, and the Swiss-army-knife filters with the Mesa sine wave: flat states over the shared kernels.
#include "hilbert.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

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

// Kind 0 phase, 1 sine and lead sine, 2 trend mode, 3 trendline.
template <int Kind>
struct CycleState : TaScaleState {
  TaHtCycleState c;
  void init(const TaParams*, int64_t s) noexcept {
    init_scale(s);
    ta_ht_cycle_init(&c);
  }
  void update(const TaRow* r, double* out) noexcept {
    ta_ht_cycle_update(&c, tick(r));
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

constexpr TaSlotRow kRows[] = {
    {"HT_DCPERIOD", TaFlatStateSlots<DcPeriodState>::slots(ta_lookback_const<32>), nullptr},
    {"HT_PHASOR", TaFlatStateSlots<PhasorState>::slots(ta_lookback_const<32>), nullptr},
    {"HT_DCPHASE", TaFlatStateSlots<CycleState<0>>::slots(ta_lookback_const<63>), nullptr},
    {"HT_SINE", TaFlatStateSlots<CycleState<1>>::slots(ta_lookback_const<63>), nullptr},
    {"HT_TRENDMODE", TaFlatStateSlots<CycleState<2>>::slots(ta_lookback_const<63>), nullptr},
    {"HT_TRENDLINE", TaFlatStateSlots<CycleState<3>>::slots(ta_lookback_const<63>), nullptr},
    {"MAMA", TaFlatStateSlots<MamaFnState>::slots(ta_lookback_const<32>), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsCycle = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
