// Slot 0 of the row "neon2x2": groups of 16 symbols, each a quantity of four 4-lane vectors.
#include "common/lane_batch.h"
#include "lane_rows.h"

namespace tn::ind {

void ind_batch_neon2x2(const Job* job, int64_t first, int64_t end) noexcept {
  lane_row_batch<16, 4>(job, first, end);
}

}  // namespace tn::ind
