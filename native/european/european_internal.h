// Internal pieces shared by the European exports.
#pragma once

#include <cstdint>

#include "function_ref.h"
#include "iv_kernels.h"
#include "kernel_table.h"

namespace tn {

// The {max_evals, thread limit} record of the IV exports: NULL or max_evals < 1 gives 3 steps; a limit
// of 0 or less the whole pool.
struct IvOptions {
  int32_t max_evals;
  int32_t limit;
};
IvOptions read_iv_options(const int32_t* opts) noexcept;

// The IV driver: blocks of 1024 options on the pool, the row's slot-0 kernel per block, then the NaN pass
// of σ and `post` (Greeks of the block) in the same task.
void run_iv_blocks(const KernelTable* row, const EuIvArgs& args, int64_t n, int32_t limit,
                   FunctionRef<void(int64_t first, int64_t count) noexcept> post) noexcept;

}  // namespace tn
