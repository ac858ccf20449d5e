// Rough Bergomi calibration internals shared with the tests: the caller's network as the fit copies it and
// its evaluation with the derivatives in (H, eta, rho, xi0).
#pragma once

#include <cstdint>
#include <vector>

namespace tn::calib {

// Layers use softplus except the last (linear); inputs are scaled to [-1, 1] by lo and hi; the outputs are
// denormalised by mean and sd.
struct RbNet {
  int32_t L = 0;
  std::vector<int32_t> dims;
  std::vector<std::vector<double>> W, b;
  double lo[4], hi[4];
  int32_t G = 0, widest = 0;
  std::vector<double> mean, sd;
};

// vol[G] and dvol[G][4] at x = (H, eta, rho, xi0); scratch holds 10 x widest doubles.
void rb_net_eval(const RbNet& net, const double* x, double* vol, double* dvol, double* scratch) noexcept;

}  // namespace tn::calib
