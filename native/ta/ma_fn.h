// The state of the MA function (TaMaFnState): the exact SMA, EMA, WMA and TRIMA states for MA types 0, 1,
// 2 and 5, a generic scaled state for every other type (and for period 1, the input itself). MAVP keeps
// one per period; other functions with an MA-type parameter and a tick input may embed one too.
#pragma once

#include <cstdint>

#include "catalogue.h"

namespace tn::ta {

struct TaMaFnState {
  int32_t kind;  // 0, 1, 2, 5, or -1 for the generic scaled state
  void* state;   // owned
};

// false when memory runs out (nothing left allocated).
bool ta_ma_fn_init(TaMaFnState* s, int32_t type, int32_t n, int64_t scale) noexcept;
// Feeds the row's x0; out[0] is the average in price units, NaN before it is ready.
void ta_ma_fn_update(TaMaFnState* s, const TaRow* row, double* out) noexcept;
void ta_ma_fn_free(TaMaFnState* s) noexcept;
// dst (uninitialised) becomes an independent copy; false when memory runs out.
bool ta_ma_fn_clone(TaMaFnState* dst, const TaMaFnState& src) noexcept;
// Both states of the same kind (states of one call); 0 or -4.
int32_t ta_ma_fn_copy(TaMaFnState* dst, const TaMaFnState& src) noexcept;
// The bytes an MA function state of period p and MA type `type` allocates: its record, the chosen state
// and every buffer, from the same lengths init uses.
int64_t ta_ma_fn_state_bytes(int32_t type, int32_t p) noexcept;

}  // namespace tn::ta
