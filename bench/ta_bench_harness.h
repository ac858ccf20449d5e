// The shared harness of the technical-analysis benchmark program: one catalogue call per iteration over the
// seeded panel (1 symbol x 10^6 bars, or 1,000 x 10,000), routing off, with the ns_per_bar, ns_per_value and
// x_baseline counters against the rolling-SMA baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "catalogue.h"

namespace tn::ta::bench {

void call(benchmark::State& state, const TaFunctionDef* def, const double* params, int32_t nparams,
          int64_t nsym = 1, int64_t nbar = 1000000, int32_t threads = 1);
// The same call over 1 symbol x 10^6 bars at the defaults with the exact-indicator targets the program
// registers (routing on).
void call_routed(benchmark::State& state, const TaFunctionDef* def);
// Any shape of the two panels on one thread, routing off and on in turn (counters own_ns_per_bar,
// routed_ns_per_bar, own_over_routed); the iteration time is the routed call's.
void paired_routes(benchmark::State& state, const TaFunctionDef* def, const double* params, int32_t nparams,
                   int64_t nsym, int64_t nbar);

}  // namespace tn::ta::bench
