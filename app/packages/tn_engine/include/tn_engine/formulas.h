// Closed forms used in place of the native library (with the hosted engine, and for the hosted grid's
// European contracts).
#pragma once

#include <cstdint>
#include <vector>

#include "tn_engine/records.h"

namespace tn::formulas {

// Per row: American rows on a 120-step Cox–Ross–Rubinstein tree with early exercise, European rows by
// Black–Scholes–Merton; T and σ floored at 1e-9.
std::vector<double> formulaValues(const OptionColumns& in, const std::vector<int32_t>& american);
// N(d2) for a call, N(−d2) for a put, T and σ floored at 1e-9.
std::vector<double> formulaProbItm(const OptionColumns& in);

struct DeltaGamma {
  std::vector<double> delta, gamma;
};
// Black–Scholes–Merton delta and gamma per row.
DeltaGamma formulaDeltaGamma(const OptionColumns& in);

}  // namespace tn::formulas
