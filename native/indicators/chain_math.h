// The exponential and natural logarithm of the option-chain aggregates: the library's own fused forms, so
// that the forward and the log-moneyness never depend on the platform's mathematics library.
#pragma once

namespace tn::ind {

// e^a with a clamped to [-745.2, 709.78] (a NaN becomes 709.78).
double chain_exp(double a) noexcept;
// ln x; NaN for a negative or NaN x, -inf for 0, +inf for +inf.
double chain_log(double x) noexcept;

}  // namespace tn::ind
