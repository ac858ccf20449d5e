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

// Gives the calling thread the scratch that lets the jet chains of a group's implied-volatility and
// nine-value kernels keep their boundary-independent parts between Newton iterations (kept for the
// thread's later calls). Without it they compute them again each time, with the same bits. False when the
// memory is not available.
bool alo_stage_scratch_reserve(int32_t group) noexcept;

}  // namespace tn::alo
