// Display names of partial derivatives over (S, σ, r, q, t).
#pragma once

#include <array>
#include <string>

namespace tn {

struct GreekName {
  std::string name, detail;
};

// The named Greek of the table, else a name composed from the nearest named base and the remaining
// derivatives; outside total order 1 to 3 both texts are the partial-derivative notation.
GreekName greekName(std::array<int, 5> exponents);
// "∂³V/∂S²∂r" style notation.
std::string greekPartial(std::array<int, 5> exponents);

}  // namespace tn
