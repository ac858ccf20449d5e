// Streams: one state per series, advanced one bar at a time; peek replays a bar on scratch copies; clone
// copies every state. A stream keeps the entry it was made from, whatever the CPU path later becomes.
#pragma once

#include <cstdint>

#include "catalogue.h"

namespace tn::ta {

int32_t ta_stream_create(const TaFunctionDef* def, int64_t nsym, int64_t scale, const double* params,
                         int32_t nparams, TaStream** out) noexcept;
int32_t ta_stream_update(TaStream* s, const TaInputColumns* row, double* out) noexcept;
int32_t ta_stream_peek(TaStream* s, const TaInputColumns* row, double* out) noexcept;
int32_t ta_stream_clone(const TaStream* s, TaStream** out) noexcept;
int32_t ta_stream_nout(const TaStream* s) noexcept;
void ta_stream_free(TaStream* s) noexcept;

}  // namespace tn::ta
