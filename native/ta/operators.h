// The tick operations the operator functions share with other families.
#pragma once

#include <cstdint>

namespace tn::ta {

// x / y for two tick values (their scale cancels), correctly rounded; y = 0 gives +inf, -inf or NaN (0/0).
double ta_div_ticks(int64_t x, int64_t y) noexcept;

}  // namespace tn::ta
