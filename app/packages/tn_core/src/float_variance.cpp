/*
 * Computes the variance of each run of 20 values from running sums, dividing by 20 rather than 19;
 * the first 19 results are NaN.
 */
#include "tn_core/float_variance.h"

#include <cstddef>
#include <limits>

namespace tn {

std::vector<double> float64RollingVariance(const std::vector<double>& x) {
  constexpr std::size_t kWindow = 20;
  std::vector<double> out(x.size(), std::numeric_limits<double>::quiet_NaN());
  double sum = 0, sumSq = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += x[i];
    sumSq += x[i] * x[i];
    // At i = 20 the value x[0] leaves, so the sums cover x[1] to x[20].
    if (i >= kWindow) {
      sum -= x[i - kWindow];
      sumSq -= x[i - kWindow] * x[i - kWindow];
    }
    if (i + 1 >= kWindow) {
      const double mean = sum / kWindow;
      out[i] = sumSq / kWindow - mean * mean;
    }
  }
  return out;
}

}  // namespace tn
