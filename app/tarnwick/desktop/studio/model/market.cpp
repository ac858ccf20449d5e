/*
 * Reduces an expiry slice to its at-the-money volatility and total variance, derives the fit
 * weights from them, and checks a market before it is fitted. The weights build on atmW(), which
 * builds on atmVol(), so a change to the interpolation also reaches the fit.
 */
#include "desktop/studio/model/market.h"

#include <cmath>

namespace tn::studio {

// Points at k = -0.1 and 0.1 with vols 0.22 and 0.18 give 0.20; with quotes on one side only, the
// nearest vol is returned unchanged.
double Slice::atmVol() const {
  std::optional<std::size_t> a, b;  // largest k ≤ 0, smallest k ≥ 0; the first of equals
  for (std::size_t i = 0; i < ks.size() && i < ivs.size(); ++i) {
    if (ks[i] <= 0 && (!a || ks[i] > ks[*a])) a = i;
    if (ks[i] >= 0 && (!b || ks[i] < ks[*b])) b = i;
  }
  if (!a && !b) return std::nan("");
  if (!a) return ivs[*b];
  if (!b || *a == *b) return ivs[*a];
  return ivs[*a] + (0 - ks[*a]) / (ks[*b] - ks[*a]) * (ivs[*b] - ivs[*a]);
}

double Slice::atmW() const {
  const double s = atmVol();
  return s * s * t;
}

const std::vector<double>& Slice::weights() const {
  // The kept weights are not refreshed, so ks, ivs and t must be final before the first call.
  if (!weights_) {
    const double a = std::fmax(atmW(), 1e-12);
    std::vector<double> w;
    w.reserve(ks.size());
    for (double k : ks) w.push_back(1 / (1 + k * k / a));
    weights_ = std::move(w);
  }
  return *weights_;
}

bool isSigned(Greek g) { return g == Greek::theta; }

std::optional<std::string> marketProblem(const Market& m) {
  if (m.slices.size() < 2) return std::string("a surface needs at least two expiries");
  for (const Slice& s : m.slices) {
    if (s.ks.empty() || s.ks.size() != s.ivs.size()) return "expiry " + s.label + " has no quotes";
    // The negated comparison is also true for NaN, which a plain "<= 0" would let through.
    for (std::size_t i = 0; i < s.ivs.size(); ++i)
      if (!(s.ivs[i] > 0) || !std::isfinite(s.ivs[i]) || !std::isfinite(s.ks[i]))
        return "expiry " + s.label + " has a quote that is not a positive number";
    if (!(s.t > 0) || !std::isfinite(s.t)) return "expiry " + s.label + " has a quote that is not a positive number";
  }
  for (std::size_t i = 1; i < m.slices.size(); ++i) {
    if (m.slices[i].t == m.slices[i - 1].t) return std::string("two expiries have the same time");
    if (m.slices[i].t < m.slices[i - 1].t) return std::string("the expiries are not in ascending time");
  }
  return std::nullopt;
}

}  // namespace tn::studio
