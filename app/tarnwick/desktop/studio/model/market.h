// The studio's data: a market of expiry slices (log-moneyness and implied volatility), built by its
// embedder and never changed, except that a slice computes its fit weights once. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tn::studio {

struct Slice {
  double t = 0;                 // years to expiry, > 0
  std::vector<double> ks, ivs;  // k = ln(K/F) ascending; decimal vols
  std::string label;

  // σ_atm at k = 0 (the nearest points on each side, linear between them) squared, times t.
  double atmVol() const;
  double atmW() const;
  // 1 / (1 + k²/max(atmW, 1e-12)) per point; computed on first use and kept.
  const std::vector<double>& weights() const;

 private:
  mutable std::optional<std::vector<double>> weights_;
};

struct Frame {};  // intraday frames of the 0DTE replay: no embedder builds them

struct Market {
  std::string name, symbol;
  std::vector<Slice> slices;
  std::vector<Frame> frames;
  bool synthetic = false;
};

enum class Greek { iv, delta, gamma, vega, theta };
inline constexpr Greek kGreeks[] = {Greek::iv, Greek::delta, Greek::gamma, Greek::vega, Greek::theta};
// True for theta only: its values take either sign.
bool isSigned(Greek g);

// Why a market cannot be fitted or drawn, or none: at least two expiries, each with quotes, every vol a
// positive number, distinct and ascending times.
std::optional<std::string> marketProblem(const Market& m);

}  // namespace tn::studio
