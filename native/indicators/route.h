// The entry of the technical-analysis routing into the route kinds 40-55 (internal: not exported).
#pragma once

#include <cstdint>

namespace tn::ind {

// Runs route kind 40-55 over nsym x nbar ticks (ip = w, p1, p2, p3; dp = d0 .. d3; NULL outputs are
// skipped). 0 on success (the last-error text untouched); -2 when a tick bound fails or the parameters are
// unusable; -4 when memory runs out. After a failure the outputs are unspecified.
int32_t ind_run_ta_route(int32_t kind, int64_t nsym, int64_t nbar, int64_t scale, int32_t threads,
                         const int64_t* high, const int64_t* low, const int64_t* x, const int32_t ip[4],
                         const double dp[4], double* const outs[3], int64_t recurrence_window);

}  // namespace tn::ind
