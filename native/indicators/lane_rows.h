// Slot 0 of the two lane rows: "neon2x2" (16 symbols per group, four vectors of four lanes) and "neon1x4"
// (8 symbols per group, four vectors of two lanes). Both give the bits of the row "scalar".
#pragma once

#include <cstdint>

#include "job.h"

namespace tn::ind {

void ind_batch_neon2x2(const Job* job, int64_t first, int64_t end) noexcept;
void ind_batch_neon1x4(const Job* job, int64_t first, int64_t end) noexcept;

}  // namespace tn::ind
