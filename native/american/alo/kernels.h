// The ALO block kernels of kernel-table slots 3 (implied volatility), 4 (price and eight sensitivities) and
// 5 (price) in both rows. Row "neon2x2" runs four options in lock step and the block's tail (count mod 4)
// one at a time; row "scalar" runs every option alone. Both give the same bits.
#pragma once

#include <cstdint>

#include "records.h"

namespace tn::alo {

void alo_iv_block_neon(const AloArgs& args, int64_t first, int64_t count);
void alo_greeks_block_neon(const AloArgs& args, int64_t first, int64_t count);
void alo_price_block_neon(const AloArgs& args, int64_t first, int64_t count);
void alo_iv_block_scalar(const AloArgs& args, int64_t first, int64_t count);
void alo_greeks_block_scalar(const AloArgs& args, int64_t first, int64_t count);
void alo_price_block_scalar(const AloArgs& args, int64_t first, int64_t count);

}  // namespace tn::alo
