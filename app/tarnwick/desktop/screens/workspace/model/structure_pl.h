// Everything numeric the analysis rail shows about a hypothetical structure: the spot grid, the P/L curves
// today, between and at expiry, the date × price grid, breakevens, probability of profit, premium, extremes
// and aggregate Greeks. Figures are per 100-share contract.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "legs.h"
#include "valuer.h"

namespace tn::workspace {

inline constexpr int kGridPoints = 121;

struct PlCurve {
  std::string label;
  std::vector<double> values;
};

struct StructurePl {
  double S0 = 0, Tmin = 0, sigmaRef = 0.2, premium = 0, tf = 0, w = 0;
  std::vector<double> fills;  // per leg
  std::vector<double> grid;   // 121 spots
  PlCurve today;
  std::vector<PlCurve> intermediate;
  std::vector<double> expiry;
  std::vector<double> breakEvens;
  double probProfit = 0;
  // The expiry P/L is piecewise linear; its slope beyond the largest strike decides "unlimited".
  bool unlimitedProfit = false, unlimitedLoss = false;
  double maxProfit = 0, maxLoss = 0;  // over S = 0, every leg strike and the grid
  double delta = 0, gamma = 0, vega = 0, theta = 0;  // display units
  std::vector<double> daysLeft;                      // 9 rows
  std::vector<double> heatSpots;                     // every 4th grid spot (31)
  std::vector<std::vector<double>> heat;             // 9 × 31
  std::vector<double> profileSpots;                  // every 2nd grid spot (61)
};

// The legs whose index lies past the end of the quotes are skipped; throws std::invalid_argument when no
// usable leg is left. Valuer errors pass through.
StructurePl computeStructurePl(const Dataset& d, std::span<const Leg> legs, double volShift, double daysForward,
                               Valuer& valuer);

// The 9 days-left values of the date × price grid for a front expiry Tmin (years).
std::vector<double> plDays(double Tmin);
// The expiry curve's breakevens (grid order).
std::vector<double> breakEvensOf(const std::vector<double>& spots, const std::vector<double>& expiryCurve);
// "Today", or "T+<d>d" with d rounded halves away from zero.
std::string curveLabel(double days);

}  // namespace tn::workspace
