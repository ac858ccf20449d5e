// Long-double references for the surrogate tests: the network forward pass with tangents and the
// second-order point, written from the formulas, and the analytic baselines.
#pragma once

#include <cmath>
#include <vector>

#include "tnsur_writer.h"

namespace tn::testing {

using ld = long double;

// out[p][o] for points pts[p][i] (P points), deriv: the last point is second order along point 1.
inline std::vector<std::vector<ld>> forward_ld(const tn::tnsur::Spec& s, const std::vector<std::vector<ld>>& pts,
                                               bool deriv) {
  std::vector<std::vector<ld>> x = pts;
  size_t wo = 0, bo = 0;
  const size_t nl = s.dims.size() - 1;
  const size_t P = pts.size();
  for (size_t l = 0; l < nl; ++l) {
    const int din = s.dims[l], dout = s.dims[l + 1];
    std::vector<std::vector<ld>> z(P, std::vector<ld>(dout, 0));
    for (size_t p = 0; p < P; ++p)
      for (int o = 0; o < dout; ++o) {
        ld acc = 0;
        for (int i = 0; i < din; ++i) acc += static_cast<ld>(s.weights[wo + o * din + i]) * x[p][i];
        if (p == 0) acc += s.biases[bo + o];
        z[p][o] = acc;
      }
    wo += static_cast<size_t>(din) * dout;
    bo += dout;
    if (l + 1 < nl) {
      for (int o = 0; o < dout; ++o) {
        const ld z0 = z[0][o];
        const ld sq = std::sqrt(z0 * z0 + 1);
        const ld a1 = (1 + z0 / sq) / 2, a2 = 1 / (2 * sq * sq * sq);
        const ld z1 = P > 1 ? z[1][o] : 0;
        z[0][o] = (z0 + sq) / 2;
        for (size_t p = 1; p < P; ++p) {
          if (deriv && p == P - 1) {
            z[p][o] = a2 * z1 * z1 + a1 * z[p][o];
          } else {
            z[p][o] = a1 * z[p][o];
          }
        }
      }
    }
    x = z;
  }
  return x;
}

inline ld Phi_ld(ld x) {
  return 0.5L * std::erfc(-x / std::sqrt(2.0L));
}

}  // namespace tn::testing
