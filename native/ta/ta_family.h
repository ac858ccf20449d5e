// Small pieces shared by the routine files of the overlap, cycle, operator and pattern functions: integer
// parameters, the constant lookbacks, the scale record and the slots of a flat state with a generic batch.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "dd.h"
#include "slots.h"

namespace tn::ta {

// Parameter i as the int32 the lookback formulas use (the parser accepted a whole number in range).
inline int32_t ta_int_param(const TaParams* p, int32_t i) noexcept { return static_cast<int32_t>(p->value[i]); }

template <int32_t K>
int32_t ta_lookback_const(const TaParams*) noexcept {
  return K;
}

// Lookback timeperiod + D of parameter 0.
template <int32_t D>
int32_t ta_lookback_period(const TaParams* p) noexcept {
  return ta_int_param(p, 0) + D;
}

// A flat state F (init(p, scale), update(row, out)) as the nine slots, with the generic batch loop; the
// batch fills only the columns of Cols when Cols is not 0 (ta_fill_bar).
template <class F, uint32_t Cols = 0>
struct TaFlatStateSlots {
  static void update(void* st, const TaRow* r, double* out) noexcept { static_cast<F*>(st)->update(r, out); }
  static int32_t batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
    F state{};
    state.init(p, scale);
    TaRow row{};
    double out[kTaMaxOutputs] = {0, 0, 0, 0};
    for (int64_t b = 0; b < nbar; ++b) {
      ta_fill_bar<Cols>(s, b, &row);
      state.update(&row, out);
      for (int k = 0; k < kTaMaxOutputs; ++k) {
        if (s->out[k]) s->out[k][b] = out[k];
      }
    }
    return 1;
  }
  static constexpr TaSlots slots(int32_t (*lookback)(const TaParams*),
                                 decltype(TaSlots::fast_batch) fast = nullptr) noexcept {
    return TaSlots{lookback,        nullptr, TaFlatSlots<F>::create, update, TaFlatSlots<F>::free,
                   TaFlatSlots<F>::clone, TaFlatSlots<F>::copy, batch, fast};
  }
};

// A state class S (slots.h) as the nine slots; Cols as in ta_fill_bar. A NULL lookback is filled in when
// the catalogue is built, from the lookback table of lookbacks.cpp.
template <class S, uint32_t Cols = 0>
constexpr TaSlots ta_state_slots(int32_t (*lookback)(const TaParams*), const char* (*check)(const TaParams*) = nullptr,
                                 decltype(TaSlots::fast_batch) fast = nullptr) noexcept {
  using T = TaStateSlots<S, Cols>;
  return TaSlots{lookback, check, T::create, T::update, T::free, T::clone, T::copy, T::batch, fast};
}

// The scale of the call and its double-double reciprocal.
struct TaScaleState {
  int64_t scale;
  DoubleDouble inv_scale;
  void init_scale(int64_t s) noexcept {
    scale = s;
    inv_scale = dd_reciprocal(static_cast<double>(s));
  }
};

}  // namespace tn::ta

namespace tn::ta {

// A double-double number of ticks as a price: v·(1/scale) rounded, the low part absorbing the rounding
// error of the final sum once.
inline double dd_ticks_to_double(DoubleDouble v, int64_t scale, DoubleDouble inv_scale) noexcept {
  if (scale == 1) return v.hi + v.lo;
  DoubleDouble p = dd_mul(v, inv_scale);
  double s = p.hi + p.lo;
  return s + (p.lo - (s - p.hi));
}

}  // namespace tn::ta
