// The route kinds 40-55 in the row "scalar": the lane-group templates at four lanes of width one, a short
// end in a narrower group.
#include "common/lane_groups.h"
#include "common/route_driver.h"
#include "scalar/common.h"

namespace tn::ind {

void route_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  in_lane_groups<4, 1>(first, end,
                       [&]<int g, int w>(int64_t a, int64_t b) { ind_route_batch<g, w>(job, a, b); });
}

}  // namespace tn::ind
