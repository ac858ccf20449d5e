// Locale-free number texts shared by the design system, the chart engine and the core formatters.
#pragma once

#include <string>

namespace tn {

// x rounded to `decimals` places (0..1074), ties away from zero on the exact binary value. ASCII "-" for
// negatives, also when the result rounds to zero; negative zero prints without it. Never an exponent.
// Non-finite values give "nan", "inf" or "-inf".
std::string tnFixed(double x, int decimals);

// The short text of a number: "—" when not finite; B, M and k units from 1e9, 1e6 and 1e3 (no carry into the
// next unit: 999,999 gives "1000k"); below 1000 0, 1 or 2 decimals.
std::string tnCompact(double x);

}  // namespace tn
