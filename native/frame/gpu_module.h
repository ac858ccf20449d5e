// The optional GPU module "libtarnwick_cuda", looked for beside this library.
#pragma once

namespace tn {

// Looks a symbol up in the GPU module; NULL when the module or the symbol is missing. Each call searches
// anew: callers keep the pointer they get under a once-flag of their own.
void* gpu_module_symbol(const char* name) noexcept;

}  // namespace tn
