// Small helpers of the lattice tests: aligned pass buffers and one-option passes.
#pragma once

#include <cstdlib>
#include <cstring>

#include "lattice/pass.h"
#include "reference.h"

namespace tn::testing {

// Rows and payoff for passes of up to `steps` steps, width W, L lanes, 64-byte aligned.
struct PassBuffers {
  double* rows = nullptr;
  double* payoff = nullptr;
  PassBuffers(int32_t steps, int W, int L) {
    const size_t E = 2 * static_cast<size_t>(tn::lattice::tree_max_band(steps)) + 3;
    rows = static_cast<double*>(std::aligned_alloc(64, (2 * E * W * L * 8 + 63) / 64 * 64));
    payoff = static_cast<double*>(std::aligned_alloc(64, (E * L * 8 + 63) / 64 * 64));
  }
  ~PassBuffers() {
    std::free(rows);
    std::free(payoff);
  }
  PassBuffers(const PassBuffers&) = delete;
  PassBuffers& operator=(const PassBuffers&) = delete;
};

inline tn::lattice::PassIn<1> pass_in(const tn::testref::Option& o, double sigma_grid = 0.0) {
  return {o.S, o.K, o.T, o.r, o.q, o.sigma, sigma_grid > 0 ? sigma_grid : o.sigma, o.call ? 1.0 : -1.0};
}

template <int W>
tn::lattice::PassOut<1, W> eval_one(const tn::testref::Option& o, int32_t steps, bool richardson,
                                    bool smoothing, bool american = true, double sigma_grid = 0.0) {
  PassBuffers b(steps, W, 1);
  return tn::lattice::lattice_eval<1, W>(pass_in(o, sigma_grid), steps, richardson, smoothing, american,
                                         b.rows, b.payoff);
}

}  // namespace tn::testing
