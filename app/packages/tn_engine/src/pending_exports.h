// Exports of engine families that tarnwick.h does not declare yet. Each line goes once the header gains
// it; a header declaration with another signature is then a compile error here. Records are declared
// incomplete (the binding passes NULL or its own layout-checked records), so a later full definition in
// the header does not clash.
#pragma once

#include <stdint.h>

#include "tarnwick.h"

extern "C" {

// Exact indicators.
typedef struct IndShape IndShape;
int32_t tn_indicators_rolling_var(const IndShape* shape, const int64_t* x, int32_t w, int32_t ddof,
                                  double* out0, double* out1, double* out2);

}  // extern "C"
