// Slot 0 of the row "neon1x4": groups of 8 symbols, each a quantity of four 2-lane vectors.
#include "common/lane_batch.h"
#include "lane_rows.h"

namespace tn::ind {

void ind_batch_neon1x4(const Job* job, int64_t first, int64_t end) noexcept {
  lane_row_batch<8, 2>(job, first, end);
}

}  // namespace tn::ind
