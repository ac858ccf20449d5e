// Choice of the kernel row: TARNWICK_CPU_PATH at first use, tn_set_cpu_path afterwards.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "kernel_table.h"

namespace tn {
namespace {

std::atomic<const KernelTable*>& active_row() noexcept {
  // The initialiser runs once, on first use, so later changes to the environment variable have no
  // effect. An unset variable or any text other than exactly "scalar" selects the neon2x2 row,
  // without an error.
  static std::atomic<const KernelTable*> row{[] {
    const char* env = std::getenv("TARNWICK_CPU_PATH");
    return (env != nullptr && std::strcmp(env, "scalar") == 0) ? &kRowScalar : &kRowNeon2x2;
  }()};
  return row;
}

}  // namespace

const KernelTable* cpu_path_table() noexcept {
  return active_row().load(std::memory_order_acquire);
}

}  // namespace tn

extern "C" TN_API const char* tn_cpu_path(void) {
  return tn::cpu_path_table()->name;
}

extern "C" TN_API int32_t tn_set_cpu_path(const char* name) {
  if (name == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "set_cpu_path: NULL argument");
  const tn::KernelTable* row = nullptr;
  if (std::strcmp(name, "neon2x2") == 0) row = &tn::kRowNeon2x2;
  if (std::strcmp(name, "scalar") == 0) row = &tn::kRowScalar;
  // A rejected name returns before the store, so the active row stays as it was. Calls already
  // running keep the row pointer they loaded.
  if (row == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "set_cpu_path: unknown path");
  tn::active_row().store(row, std::memory_order_release);
  tn::clear_last_error();
  return TN_OK;
}
