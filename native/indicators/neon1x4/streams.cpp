// Slots 1 and 2 of the row "neon1x4": the recurrence streams in groups of 2 series.
#include "common/lane_streams.h"
#include "lane_rows.h"

namespace tn::ind {

int32_t ind_stream_new_neon1x4(int32_t kind, int64_t nsym, int64_t scale, const int32_t ip[4], const double rp[4],
                         IndStreamState** out) noexcept {
  return lane_stream_new<2>(kind, nsym, scale, ip, rp, out);
}

void ind_stream_update_neon1x4(IndStreamState* state, const int64_t* col, const int64_t* high, const int64_t* low,
                             const int64_t* close, const int64_t* volume, const int64_t* x2, int32_t session,
                             double* out) noexcept {
  lane_stream_update<2>(state, col, high, low, close, volume, x2, session, out);
}

}  // namespace tn::ind
