// Independent reference values for the American tests: textbook methods written apart from the library
// code (Black–Scholes–Merton in long double, a Leisen–Reimer binomial tree, a binomial tree with cash
// dividends). They use the C library's mathematics, which the library itself never calls.
#pragma once

#include <cstdint>
#include <vector>

namespace tn::testref {

struct Option {
  bool call;
  double S, K, T, r, q, sigma;
};

// European Black–Scholes–Merton value with continuous r and q (long double, erfcl).
double bsm_price(const Option& o);
long double bsm_price_ld(const Option& o);

// American value on a Leisen–Reimer tree (Peizer–Pratt inversion, method 2) with n steps (odd), early
// exercise at every node, continuous q. european = true gives the European value on the same tree.
double lr_tree(const Option& o, int32_t n, bool european = false);
// Richardson 2·V(n2) − V(n1) over two Leisen–Reimer trees.
double lr_richardson(const Option& o, int32_t n1 = 4001, int32_t n2 = 8001);

// American value with discrete cash dividends (no yield, drift r) on a binomial tree over a uniform log
// grid: spacing σ√dt, up-probability (e^{r·dt} − d)/(u − d); each dividend is paid at its rounded step by
// the spot-drop rule (linear interpolation in log price; below the grid a call is worth 0 and a put
// K − (P − D)); exercise after every step; band ±12 standard deviations plus the dividend shift.
struct Dividend {
  double t, amount;
};
double dividend_tree(bool call, double S, double K, double T, double r, double sigma,
                     const std::vector<Dividend>& dividends, int32_t n);
// Richardson 2·V(2n) − V(n), n = 10000 by default.
double dividend_tree_richardson(bool call, double S, double K, double T, double r, double sigma,
                                const std::vector<Dividend>& dividends, int32_t n = 10000);

// The same model (spot drop at each ex-date, exercise at any time and just before each drop) by finite
// differences in long double: Crank–Nicolson in x = ln S on about J nodes over ±9 standard deviations
// (S and K on nodes), the early-exercise problem of each step solved exactly by Brennan–Schwartz, J steps in
// time split at the exact ex-dates, two implicit half steps after the start and after every dividend, and
// the value after a drop read by the Catmull–Rom cubic through four nodes. A second-order scheme with no
// rounding of ex-dates to steps and no interpolation in common with the lattice under test.
long double dividend_fd(bool call, double S, double K, double T, double r, double sigma,
                        const std::vector<Dividend>& dividends, int32_t J);
// Richardson (4·V(2J) − V(J))/3; J = 600 reaches about 5e-5 of the value on the dividend grid of the tests.
double dividend_fd_richardson(bool call, double S, double K, double T, double r, double sigma,
                              const std::vector<Dividend>& dividends, int32_t J = 600);

}  // namespace tn::testref
