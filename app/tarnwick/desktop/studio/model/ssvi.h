// The studio's own SSVI surface: the fit to a market's slices (Nelder–Mead on ρ, η, γ and a golden-section
// search per slice for θ), the surface in time, and Greeks read off it. Pure, single-threaded and with a
// fixed order of evaluation, so a refit gives the same bits. No Qt.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "desktop/studio/model/market.h"

namespace tn::studio {

class Ssvi {
 public:
  double rho = 0, eta = 0, gamma = 0;
  std::vector<double> ts, thetas;

  // θ at any time: proportional to t outside the slices, linear between them.
  double theta(double t) const;
  double w(double k, double t) const;
  double iv(double k, double t) const;
};

// Total variance of SSVI for (ρ, η, γ) at ATM total variance θ.
double ssviW(double k, double theta, double rho, double eta, double gamma);

// Two or more slices in ascending time (see marketProblem).
Ssvi fitSsvi(const std::vector<Slice>& slices);

std::vector<double> nelderMead(const std::function<double(std::span<const double>)>& f, std::vector<double> start,
                               std::vector<double> steps);

// An undiscounted option on a forward of 100 struck at 100·e^k: iv itself, the out-of-the-money delta,
// gamma per unit, vega per vol point, theta per calendar day.
double greekAt(Greek g, double k, double t, double iv);
// The standard normal distribution through the erfc approximation of fractional error below 1.2e-7.
double normCdf(double x);

}  // namespace tn::studio
