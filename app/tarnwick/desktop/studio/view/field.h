// The studio's one grid of the fitted surface (33 expiry rows × 41 moneyness columns), its axes and
// labels, the implied-volatility range of colours and heights, the Greek grids on demand with their
// colour scales and contour levels, and the contour cut of one cell. No Qt; UI thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/studio/model/market.h"
#include "desktop/studio/model/ssvi.h"

namespace tn::studio {

inline constexpr int kRows = 33, kCols = 41;

struct Tick {
  double pos;
  std::string label;
};

class Field {
 public:
  Field(std::vector<double> xs, std::vector<double> atmSd, std::vector<double> ys, std::vector<double> ts,
        std::vector<std::string> rowLabels, std::vector<double> ivs, std::vector<Tick> xTicks,
        std::vector<Tick> yTicks, std::vector<std::optional<Slice>> slices, Ssvi surface);

  std::vector<double> xs, atmSd, ys, ts;
  std::vector<std::string> rowLabels;
  std::vector<double> ivs;
  std::vector<Tick> xTicks, yTicks;
  std::string yTitle = "Expiry";
  std::vector<std::optional<Slice>> slices;
  const double ivLo, ivHi;

  double smile(int row, double k) const { return surface_.iv(k, ts[static_cast<std::size_t>(row)]); }
  const Ssvi& surface() const { return surface_; }
  const std::vector<double>& values(Greek g) const;
  std::function<double(double)> scale(Greek g) const;
  std::vector<double> levels(Greek g) const;
  int nearestRow(double y) const;
  static double xPos(int col) { return col / static_cast<double>(kCols - 1); }
  double zOf(double iv) const;
  double xOfK(int row, double k) const;

 private:
  Ssvi surface_;
  mutable std::array<std::optional<std::vector<double>>, 5> cache_;
};

// Throws std::invalid_argument with the marketProblem text for a market that cannot be gridded.
Field surfaceField(const Market& market, const Ssvi& ssvi);

// Marching squares over one cell with corners a (0,0), b (1,0), c (1,1), d (0,1): x0, y0, x1, y1 per segment.
std::vector<double> cellContour(double a, double b, double c, double d, double level);

// x·100 with the decimals and "%".
std::string pct(double x, int digits = 2);
// "1d", "12d", "3m", "1.5y".
std::string tenorText(double years);

}  // namespace tn::studio
