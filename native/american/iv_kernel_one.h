// European implied volatility of one option's price with continuous r and q, as a starting value: never
// fails, returns a volatility in (0, 5) or exactly 0.25.
#pragma once

#include <cstdint>

namespace tn {

double iv_kernel_one(int32_t is_call, double price, double S, double K, double T, double r,
                     double q) noexcept;

}  // namespace tn
