// Slot-0 block kernels: European implied volatility on the forward, four lanes ("neon2x2") and one lane
// ("scalar"). Both run the normalised Black core, so they give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tn {

struct EuIvArgs {
  const double* price;  // undiscounted price
  const double* F;
  const double* K;
  const double* T;
  const int32_t* is_call;  // non-zero: call
  double* sigma;           // out, NaN where no volatility
  int32_t max_evals;       // effective, >= 1
};

void iv_european_block_neon(const EuIvArgs& args, int64_t first, int64_t count);
void iv_european_block_scalar(const EuIvArgs& args, int64_t first, int64_t count);

// The four-lane kernel's per-thread scratch block.
inline constexpr std::size_t kIvEuropeanScratchBytes = 77840;

namespace testing {
// Index of the kernel's slot (-1 before the first call on any thread) and the number of live blocks.
int32_t iv_european_scratch_slot() noexcept;
int64_t iv_european_scratch_live() noexcept;
}  // namespace testing

}  // namespace tn
