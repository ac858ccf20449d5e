// The route kinds 40-55 in the row "scalar": the lane-group templates at four lanes of width one.
#include "common/route_driver.h"
#include "scalar/common.h"

namespace tn::ind {

void route_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  ind_route_batch<4, 1>(job, first, end);
}

}  // namespace tn::ind
