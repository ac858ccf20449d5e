// Where the nodes of one maturity's Heston integral go and what each option weighs them with.
//
// Lewis' integrand Re[e^{iux} phi(u - i/2)] / (u² + 1/4) lives on three scales: the Lorentzian peak of width
// 1/2 at u = 0, the body of phi, and, when xi is large against the variance, a tail that decays only like
// e^{-s u} while e^{iux} turns hundreds of times. One Gauss-Legendre rule over [0, U] spends its nodes evenly
// and resolves none of the three once U is large. The split rule places a quarter of the nodes (at most 32)
// on [0, 2] through u = tan(theta)/2, which turns the Lorentzian into a constant, and the rest on panels of
// about 10 nodes, geometric from 2 to U. On a panel each option integrates the polynomial through
// phi·e^{lambda u} exactly against e^{iux - lambda u}/(u² + 1/4), with lambda phi's own decay and turn at
// the panel's middle: the oscillation and the Lorentzian cost no nodes, and only phi's slow remainder is
// interpolated. The weights are the Legendre moments of e^{zt} combined with the Legendre coefficients of
// Lagrange basis times Lorentzian, so an option costs a few small sums per panel and the repricing kernel
// stays what it was (one characteristic function per node, a dot product per option).
//
// The single rule (one Gauss-Legendre rule on [0, U] against the caller's Black-76 control variate) is
// kept where it resolves the integrand: a control variate is given and the range and the oscillation are
// small for the node count. Everything here is plain double arithmetic with the library's own elementary
// functions, so node placement and weights are the same bits on every processor.
#pragma once

#include <cstdint>

namespace tn::calib {

inline constexpr double kHeadEnd = 2.0;       // the tan-mapped head covers [0, 2]
inline constexpr int32_t kHeadMaxNodes = 32;  // the head's share: a quarter of the nodes, at most this
inline constexpr int32_t kPanelNodes = 10;    // nodes per tail panel, the target of the split
inline constexpr int32_t kPanelMaxNodes =
    14;  // what the split gives one panel at most (14 tail nodes, 1 panel)
inline constexpr int32_t kLorentzTerms = 6;  // Legendre terms beyond a panel's nodes for 1/(u² + 1/4)
inline constexpr int32_t kMomentMax = kPanelMaxNodes + kLorentzTerms;
inline constexpr int32_t kMillerMargin = 8;                    // Miller's start above max(K, |z|)
inline constexpr int32_t kMaxPanels = 4096 / kPanelNodes + 1;  // for the 4096 nodes a context allows
inline constexpr double kLambdaCap = 40.0;      // |lambda|·h beyond this: the measurement is not phi's decay
inline constexpr double kLambdaDecayCap = 6.0;  // |Re lambda|·h is limited to this (weights stay moderate)

// The truncation point and its two bounds (the exponential tail's and the Gaussian body's).
struct HxRange {
  double U, Us, Ug;
};
HxRange hx_range(const double* p, double T, double atm_vol) noexcept;

// True when the single rule with the control variate at atm_vol resolves the maturity: atm_vol > 0,
// U <= 2·nodes and 2·nodes >= (xmax + turn)·U/2 + 40, where xmax is the largest |ln(F/K)| of its options and
// turn phi's own rate of turn when the exponential tail sets U.
bool hx_single_rule(const double* p, double T, double atm_vol, int32_t nodes, double xmax) noexcept;

struct HxPanel {
  double c, h;       // middle and half-width
  int32_t m, first;  // nodes, index of the first within the maturity
};

struct HxSplit {
  int32_t head = 0;  // nodes on [0, head_end]
  double head_end = 0, theta_end = 0;
  int32_t panels = 0;
  HxPanel panel[kMaxPanels];
};

// The split rule's layout of `nodes` nodes for truncation point U.
void hx_split_layout(double U, int32_t nodes, HxSplit& s) noexcept;

// The layout's nodes in ascending order, and their weights: on the head the Gauss-Legendre weight in theta
// with the Lorentzian folded in (what multiplies e^{iux}·phi), on a panel the plain Gauss-Legendre weight.
void hx_split_nodes(const HxSplit& s, double* u, double* w) noexcept;

// What a panel's weights need that no option changes: its nodes, e^{lambda·(u_j - c)} and the Legendre
// coefficients b[k][j] of (Lagrange basis j)·1/(u² + 1/4) on the panel (k-major, so that an option's sums
// run along j).
struct HxPanelTables {
  int32_t m = 0, K = 0;
  double c = 0, h = 0, lr = 0, li = 0;  // lambda = lr + i·li
  double ep = 1, em = 1;                // e^{Re z}, e^{-Re z} of every option's z = (ix - lambda)·h
  double t[kPanelMaxNodes];
  double e_re[kPanelMaxNodes], e_im[kPanelMaxNodes];
  double b[kMomentMax * kPanelMaxNodes];
};
void hx_panel_tables(const HxPanel& pn, double lam_re, double lam_im, HxPanelTables& out) noexcept;

// One option's complex weights on the panel's nodes for log-moneyness x: the integral over the panel of
// e^{iux}·phi(u)/(u² + 1/4) is Re sum_j (w_re + i·w_im)[j·stride]·phi(u_j).
void hx_panel_weights(const HxPanelTables& t, double x, double* w_re, double* w_im, int64_t stride) noexcept;

// mu_k(z) = integral over [-1, 1] of P_k(t)·e^{zt} dt for k < K (K <= kMomentMax), z = zr + i·zi: for
// |z| <= 2 the two highest by their power series and the rest downward, for |z| > K + 2 upward from the
// closed forms of mu_0 and mu_1, between them Miller's downward recurrence scaled to those two.
void hx_legendre_exp_moments(double zr, double zi, int32_t K, double* mr, double* mi) noexcept;
// The same with e^{zr} and e^{-zr} given.
void hx_legendre_exp_moments(double zr, double zi, double ep, double em, int32_t K, double* mr,
                             double* mi) noexcept;

// The n-point Gauss-Legendre rule on [-1, 1] for 1 <= n <= kSmallRuleMax, nodes ascending: built once per
// process (hx_gauss_legendre) and shared.
inline constexpr int32_t kSmallRuleMax = kHeadMaxNodes + 1;
struct HxRule {
  const double* t;
  const double* w;
};
HxRule hx_small_rule(int32_t n) noexcept;

}  // namespace tn::calib
