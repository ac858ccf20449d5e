// The trinomial lattice in log price behind the early-exercise exports: discrete cash dividends paid as
// price drops at their ex-date steps, exercise at every step, and an evaluation operator that carries a
// finished lattice back over a short period by quadrature against the normal density.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tn::dividend {

struct CashDividend {
  double t;       // ex-date, years from the start of the period being priced
  double amount;  // cash per share
};

struct DividendLattice {
  std::vector<double> log_prices;  // uniform, ascending
  std::vector<double> values;      // value at each node at the lattice start, early exercise included
};

// Largest lattice the build makes; a larger one is "not evaluable".
inline constexpr double kDividendMaxNodes = 262144.0;

// Process-wide Simpson nodes z_k and weights w_k (k = 0..800) folded with the standard normal density.
inline constexpr int kNormalGridNodes = 801;
struct NormalDensityGrid {
  double z[kNormalGridNodes];
  double w[kNormalGridNodes];
};
// Builds the grid once (thread-safe; later calls return at once) and returns it.
const NormalDensityGrid& normal_density_grid_once() noexcept;

// Steps (1..N) at which the build pays each dividend, with its amount, in payment order: steps descending,
// list order within a step. Dividends with t <= 0, t > tau or amount <= 0 are not paid.
std::vector<std::pair<int64_t, double>> dividend_schedule(std::span<const CashDividend> dividends,
                                                          int32_t steps, double tau);

// Replaces the lattice's contents; returns false ("not evaluable", nothing allocated) when the spacing is
// not finite and positive, the step would be unstable (|g| > 1/√12: drift large against sigma) or the
// band would exceed kDividendMaxNodes. Throws std::bad_alloc.
bool dividend_lattice_build(DividendLattice& lattice, int32_t is_call,
                            std::span<const CashDividend> dividends, int32_t steps, double x0, double K,
                            double sigma, double r, double tau);

// Value at log spot x of receiving, after time t and after D has been taken off the price, the lattice's
// value; discounted at r.
double dividend_lattice_value(const DividendLattice& lattice, double x, double r, double sigma, double t,
                              double D) noexcept;

// American value (and delta when not NULL) of one option under the listed dividends (times from now).
// Returns false when the lattice is not evaluable (outputs untouched). Throws std::bad_alloc.
bool dividend_american_value(int32_t is_call, std::span<const CashDividend> dividends, int32_t steps,
                             double* value, double* delta, double S, double K, double sigma, double r,
                             double T);

}  // namespace tn::dividend
