// Slot 0 of the row "scalar": the dispatch of the batch kernel on the job's kind.
#include "scalar/common.h"
#include "scalar/scalar.h"

namespace tn::ind {

// Passes the range [first, end) on unchanged to one kernel. An empty or reversed range returns
// before the job is dereferenced, but after the setting has been read.
void ind_batch(const Job* job, int64_t first, int64_t end) noexcept {
  fin_setting();  // read once per process, before any kind needs it
  if (end <= first) return;
  const Job& j = *job;
  switch (j.kind) {
    case kSma:
      return sma_kernel(j, first, end);
    case kEma:
      return ema_kernel(j, first, end);
    case kWma:
      return wma_kernel(j, first, end);
    // Three kinds share one kernel, which receives the whole job and so can still tell them apart
    // by its kind.
    case kRollingVar:
    case kBbands:
    case kZscore:
      return moments_kernel(j, first, end);
    case kRsi:
      return rsi_kernel(j, first, end);
    case kMacd:
      return ind_macd_block(job, first, end);
    case kStoch:
      return stoch_kernel(j, first, end);
    case kAtr:
      return atr_kernel(j, first, end);
    case kAdx:
      return adx_kernel(j, first, end);
    case kKeltner:
      return keltner_kernel(j, first, end);
    case kDonchian:
      return donchian_kernel(j, first, end);
    case kObv:
      return obv_kernel(j, first, end);
    case kVwap:
      return vwap_kernel(j, first, end);
    case kCorrel:
      return correl_kernel(j, first, end);
    case kRvClose:
      return rv_close_kernel(j, first, end);
    case kTwap:
      return twap_kernel(j, first, end);
    case kRealized:
      return realized_kernel(j, first, end);
    case kHar:
      return har_kernel(j, first, end);
    case kIvRank:
      return iv_rank_kernel(j, first, end);
    default:
      // The route kinds are a contiguous range, tested here instead of listed as cases;
      // route_kernel gets the job with its kind intact. A kind outside both sets returns with no
      // output written and no flag raised, so the caller gets no signal from here.
      if (j.kind >= kRouteFirst && j.kind <= kRouteLast) return route_kernel(j, first, end);
      return;  // 22-39 name nothing
  }
}

}  // namespace tn::ind
