// The float reference of the rolling variance: naive running sums in double arithmetic, kept naive on
// purpose so its drift against the exact engine shows.
#pragma once

#include <vector>

namespace tn {

// Window 20: sum and sum of squares take each value and give up the one 20 places back; from the 20th
// value on (sum of squares)/20 − (sum/20)²; NaN before. A NaN poisons every later value.
std::vector<double> float64RollingVariance(const std::vector<double>& values);

}  // namespace tn
