// The per-instruction-path table of block kernels. Rows are named by their lane layout: "neon2x2" (four
// lanes over the portable vector type) and "scalar" (one lane). The names stay on every processor: they
// appear in call records and settings.
#pragma once

#include <cstdint>

namespace tn {

struct EuIvArgs;
struct AmArgs;
struct AloArgs;

struct KernelTable {
  const char* name;                                                    // "neon2x2" or "scalar"
  int32_t lanes;                                                       // 4 on "neon2x2", 1 on "scalar"
  void (*iv_european)(const EuIvArgs&, int64_t first, int64_t count);  // slot 0: European implied volatility
  void (*tree_iv)(const AmArgs&, int64_t first, int64_t count);        // slot 1: lattice implied volatility
  void (*tree_price)(const AmArgs&, int64_t first, int64_t count);     // slot 2: lattice price
  void (*alo_iv)(const AloArgs&, int64_t first, int64_t count);        // slot 3: ALO implied volatility
  void (*alo_greeks)(const AloArgs&, int64_t first, int64_t count);    // slot 4: ALO price and sensitivities
  void (*alo_price)(const AloArgs&, int64_t first, int64_t count);     // slot 5: ALO price
};

extern const KernelTable kRowNeon2x2;
extern const KernelTable kRowScalar;

// The active row. Read it once per call: a call in progress keeps the row it read.
const KernelTable* cpu_path_table() noexcept;

}  // namespace tn
