// Pieces of the implied-volatility core exposed for the tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "drivers.h"

namespace tn::american {

// What the fallback search did, for the tests: every trial σ per option, the options that ended on the
// |f| ≤ tol test and those that ended on Brent's interval test, and the sweeps made.
struct FallbackTrace {
  std::vector<std::pair<int64_t, double>> trials;
  std::vector<int64_t> value_exit, interval_exit;
  int32_t sweeps = 0;
};

// Counts of the core's routes over all calls, for the benchmark (kept only in builds with the kernels'
// iteration counters).
struct IvCoreStats {
  int64_t options = 0;           // options of all calls
  int64_t verified = 0;          // answers repriced
  int64_t fallback = 0;          // options sent to the fallback root search
  int64_t sweep_hist[201] = {};  // fallback options by the sweeps they took
};
IvCoreStats& iv_core_stats() noexcept;

// The fallback root search over `list` (ascending option indices), starting from each option's σ: writes
// σ and status and appends the solved options to `solved` (sorted on return). False when the pricer fails.
bool iv_fallback_search(const IvCoreInputs& in, const std::vector<int64_t>& list, double* sigma,
                        int32_t* status, std::vector<int64_t>& solved, IvPricer pricer, FallbackTrace* trace);

}  // namespace tn::american
