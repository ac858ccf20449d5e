// One pass of the trinomial lattice in log price, for one option (L = 1) or four side by side (L = 4), with
// σ-jets of width W (1 to 4): every node carries the forward value and its first W − 1 Taylor coefficients
// in σ at a fixed grid, so one backward pass gives the price and its σ-derivatives. Every lattice
// computation (both kernel rows, the starting volatility, the tests) runs this one template, and a lane's
// result equals the one-lane result bit for bit, whatever its neighbours.
#pragma once

#include <cstdint>

#include "lane.h"

namespace tn::lattice {

template <int L>
struct PassIn {
  lane::Vec<L> S, K, T, r, q;
  lane::Vec<L> sigma;       // volatility of the evaluation
  lane::Vec<L> sigma_grid;  // σ_g: dx = σ_g·√(3·dt)
  lane::Vec<L> theta;       // +1 call, −1 put
};

template <int L, int W>
struct PassOut {
  lane::Vec<L> root[W];       // price, ∂P/∂σ, ½∂²P/∂σ², ⅙∂³P/∂σ³ at fixed grid
  lane::Vec<L> delta, gamma;  // from the layer-0 nodes j = −1, 0, +1
};

// Band half-width rule of a pass with n steps: base = min(⌈10·√(n/3)⌉ + 2, n + 1), cap = min(4·base,
// n + 1); a drift of more than 4·√(n/3) spacings widens the base by ⌊drift⌋ + 1, never beyond the cap.
struct BandRule {
  double base, cap, widen_above;
};
BandRule band_rule(int32_t n) noexcept;
// Half-width for a drift of `drift` spacings (T·|ν|/dx); an infinite drift gives the cap, a NaN the base.
double band_half_width(const BandRule& rule, double drift) noexcept;
// The largest band any pass with at most `steps` steps takes: min(4·min(⌈10·√(steps/3)⌉ + 2, steps + 1),
// steps + 1).
int32_t tree_max_band(int32_t steps) noexcept;
// Whether the walk of a pass with n steps reaches the frozen edge of its band of half-width m: only when
// the cap cut the band below the n + 1 nodes a pass can reach, and the mean path (`drift` spacings) comes
// within six standard deviations (`spread` spacings) of the edge. The uncapped band always keeps more.
bool band_reaches_edge(const BandRule& rule, int32_t n, double m, double drift, double spread) noexcept;

// Not every lane can be evaluated on the lattice. A grid whose middle probability 1 − 2b would be
// negative at σ_g (drift large against the volatility: 2σ_g² < ν_g²·dt) takes the wider spacing
// √(σ_g²·dt + ν_g²·dt²) instead, at which that probability is zero and the outer two lie in [0, 1]; the
// two spacings meet where the first stops being valid, and a valid grid is never changed. A pass gives
// NaN in every output of a lane whose step at the evaluated σ amplifies a mode more than twofold over the
// pass (b > 1/2 + ln 2/(4n)), whose walk reaches the band's edge (band_reaches_edge), or whose widened
// step no longer carries the forward (over the pass it would miss e^{(r−q)·T} by more than 1 %: a huge
// σ·√dt).

// Runs a pass of `steps` steps (at least 1; at least 2 with Richardson, which adds a pass of steps/2 and
// returns 2·R − R_c). `rows` holds 2·(2M+3)·W·L doubles and `payoff` (2M+3)·L, M ≤ tree_max_band(steps);
// both aligned to 8·L bytes (a TreeWorkspace's buffers are 64-byte aligned).
template <int L, int W>
PassOut<L, W> lattice_eval(const PassIn<L>& in, int32_t steps, bool richardson, bool smoothing, bool american,
                           double* rows, double* payoff) noexcept;

extern template PassOut<1, 1> lattice_eval<1, 1>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;
extern template PassOut<1, 2> lattice_eval<1, 2>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;
extern template PassOut<1, 3> lattice_eval<1, 3>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;
extern template PassOut<1, 4> lattice_eval<1, 4>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;
extern template PassOut<4, 1> lattice_eval<4, 1>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;
extern template PassOut<4, 2> lattice_eval<4, 2>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;
extern template PassOut<4, 3> lattice_eval<4, 3>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;
extern template PassOut<4, 4> lattice_eval<4, 4>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                                 double*) noexcept;

// The one-lane American pass that also counts the exercised node updates (terminal layer included), for
// tests that compare exercise sets.
template <int W>
PassOut<1, W> lattice_eval_counted(const PassIn<1>& in, int32_t steps, bool richardson, bool smoothing,
                                   double* rows, double* payoff, int64_t* exercised) noexcept;

}  // namespace tn::lattice
