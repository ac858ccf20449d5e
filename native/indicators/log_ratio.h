// The natural logarithm of a ratio of two positive ticks: the double form of the realized measures (an
// odd atanh series after halving the ratio below 4) and the double-double form of the shared core.
#pragma once

#include <cstdint>

#include "exact_use.h"

namespace tn::ind {

// ln(a/b) for a, b >= 1; 0 when a = b.
double ind_log_ratio(int64_t a, int64_t b) noexcept;

// The same to about 100 bits: the core's exact_log_ratio.
inline DD ind_log_ratio_dd(int64_t a, int64_t b) noexcept {
  return exact_log_ratio(a, b);
}

}  // namespace tn::ind
