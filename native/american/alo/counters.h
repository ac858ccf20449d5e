// Per-thread counters of the ALO kernels' iterations, read by the schedule tests and the benchmark's
// histograms. Compiled in only when TN_ALO_COUNTERS is defined (builds with tests or benchmarks); otherwise
// every hook is an empty inline function.
#pragma once

#include <cstdint>

namespace tn::alo {

struct AloCounters {
  int64_t stage_lanes = 0;       // boundary-stage runs, per lane
  int64_t plain_sweeps = 0;      // plain fixed-point sweeps, per lane
  int64_t newton_iters = 0;      // Newton iterations, per lane
  int64_t plain_hist[128] = {};  // lanes by plain sweeps in one stage
  int64_t newton_hist[32] = {};  // lanes by Newton iterations in one stage
  int64_t searches = 0;          // implied-volatility searches that evaluated, per lane
  int64_t evals = 0;             // search evaluations, per lane
  int64_t warm_evals = 0;        // evaluations that started from a warm boundary, per lane
  int64_t eval_hist[64] = {};    // options by evaluations over their whole schedule
  int64_t moves = 0;             // coarse-to-fine moves, per lane
  int64_t cold_restarts = 0;     // cold restart searches, per lane
};

#if defined(TN_ALO_COUNTERS)
AloCounters& alo_counters() noexcept;
inline constexpr bool kAloCounters = true;
#else
inline AloCounters& alo_counters() noexcept {
  static AloCounters unused;
  return unused;
}
inline constexpr bool kAloCounters = false;
#endif

inline void alo_counters_reset() noexcept {
  if constexpr (kAloCounters) alo_counters() = AloCounters{};
}

}  // namespace tn::alo
