/*
 * Checks the parameters of a route call, packs them into a Job and hands it to run with the
 * requested thread count. The job carries pointers to two flags on this call's stack, overflow and
 * oom, so they must outlive every use run makes of them. They start at zero and are read once run
 * has returned, which turns them into the return code and error text.
 */
#include "route.h"

#include <cmath>

#include "frame.h"
#include "job.h"
#include "kernel.h"

namespace tn::ind {
namespace {

// The router never passes these; an internal entry still must not turn them into an out-of-bounds write
// (ADXR's ring with w < 1) or a null read.
bool route_params_ok(int32_t kind, const int64_t* high, const int64_t* low, const int64_t* x, const int32_t ip[4],
                     const double dp[4]) noexcept {
  // Null ip and dp are refused first because the tests below index them.
  if (kind < kRouteFirst || kind > kRouteLast || ip == nullptr || dp == nullptr || x == nullptr) return false;
  if (ip[0] < 1) return false;
  if ((kind == 50 || kind == 51 || kind == 54 || kind == 55) && ip[1] < 1) return false;
  if (kind == 54 && ip[2] < 1) return false;
  const bool hl = (kind >= 45 && kind <= 49) || kind == 55;
  if (hl && (high == nullptr || low == nullptr)) return false;
  if ((kind == 42 || kind == 55) && (!std::isfinite(dp[0]) || !std::isfinite(dp[1]) || !(dp[1] > 0))) return false;
  return true;
}

}  // namespace

int32_t ind_run_ta_route(int32_t kind, int64_t nsym, int64_t nbar, int64_t scale, int32_t threads,
                         const int64_t* high, const int64_t* low, const int64_t* x, const int32_t ip[4],
                         const double dp[4], double* const outs[3], int64_t recurrence_window) {
  if (!route_params_ok(kind, high, low, x, ip, dp)) return set_last_error(-2, "ta: bad route parameters");
  int32_t overflow = 0, oom = 0;
  Job job{};
  job.kind = kind;
  job.nsym = nsym;
  job.nbar = nbar;
  job.scale = scale;
  job.high = high;
  job.low = low;
  job.x = x;
  job.overflow = &overflow;
  job.recurrence = 1;
  job.recurrence_window = recurrence_window;
  // All four entries of ip and dp are read whatever the kind, so both arrays must be full length
  // even where a kind ignores some.
  job.w = ip[0], job.p1 = ip[1], job.p2 = ip[2], job.p3 = ip[3];
  job.d0 = dp[0], job.d1 = dp[1], job.d2 = dp[2], job.d3 = dp[3];
  if (outs != nullptr) job.out0 = outs[0], job.out1 = outs[1], job.out2 = outs[2];
  job.oom = &oom;
  run(job, threads);
  // Memory is tested first, so a run that raised both flags returns -4.
  if (oom != 0) return set_last_error(-4, "ta: out of memory");
  if (overflow != 0) {
    return set_last_error(-2, "ta: |ticks| must be below 2^46 (and |ticks| x window below 2^53 for this recurrence)");
  }
  return 0;
}

}  // namespace tn::ind
