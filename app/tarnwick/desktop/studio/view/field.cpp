/*
 * Lays a fitted surface out on the grid the painters draw, and answers their questions about its
 * values, colour scales, contour levels and positions. surfaceField builds the axes, volatilities,
 * ticks and labels and hands them to Field, whose constructor derives the colour and height range
 * from the volatilities. Greek grids are computed on first request and cached, and scale and
 * levels read them through values. Columns count ATM standard deviations; rows are spaced by the
 * square root of time.
 */
#include "desktop/studio/view/field.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tn_core/format.h"

namespace tn::studio {

namespace {

double roundHalfAway(double x) { return std::round(x); }  // std::round rounds halves away from zero

std::string numberText(double x, int decimals) { return tnFixed(x, decimals); }

}  // namespace

std::string pct(double x, int digits) { return numberText(x * 100, digits) + "%"; }

// Days up to 60, months of 30.4 days up to 540, then years: 90 days is 90 / 30.4 = 2.96, so "3m",
// and 540 days is 1.48 years, so "1.5y".
std::string tenorText(double years) {
  const double d = years * 365;
  if (d < 1.5) return "1d";
  if (d < 60) return numberText(roundHalfAway(d), 0) + "d";
  if (d < 540) return numberText(roundHalfAway(d / 30.4), 0) + "m";
  return numberText(d / 365, 1) + "y";
}

namespace {

// Cuts at the 1st and 98.5th percentiles, so a few extreme nodes do not stretch the range, then
// widens to multiples of 0.02: 0.137 and 0.413 become 0.12 and 0.42. The list must not be empty.
std::pair<double, double> ivRange(const std::vector<double>& ivs) {
  std::vector<double> sorted = ivs;
  // NaN sorts after the numbers; a plain < would break the ordering std::sort requires.
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  const std::size_t n = sorted.size();
  const double lo = sorted[static_cast<std::size_t>(std::floor(n * 0.01))];
  const double hi = sorted[static_cast<std::size_t>(std::floor(n * 0.985))];
  const double ivLo = std::floor(lo * 50) / 50;
  // A width of at least 0.02 keeps zOf and scale from dividing by zero. fmax also falls back to it
  // when hi is NaN.
  return {ivLo, std::fmax(std::ceil(hi * 50) / 50, ivLo + 0.02)};
}

}  // namespace

// ivLo and ivHi are computed from the member ivs after the parameter has been moved into it, so
// ivs must stay declared before them in the class.
Field::Field(std::vector<double> xs_, std::vector<double> atmSd_, std::vector<double> ys_, std::vector<double> ts_,
             std::vector<std::string> rowLabels_, std::vector<double> ivs_, std::vector<Tick> xTicks_,
             std::vector<Tick> yTicks_, std::vector<std::optional<Slice>> slices_, Ssvi surface)
    : xs(std::move(xs_)),
      atmSd(std::move(atmSd_)),
      ys(std::move(ys_)),
      ts(std::move(ts_)),
      rowLabels(std::move(rowLabels_)),
      ivs(std::move(ivs_)),
      xTicks(std::move(xTicks_)),
      yTicks(std::move(yTicks_)),
      slices(std::move(slices_)),
      ivLo(ivRange(ivs).first),
      ivHi(ivRange(ivs).second),
      surface_(std::move(surface)) {}

Field surfaceField(const Market& market, const Ssvi& ssvi) {
  if (auto problem = marketProblem(market)) throw std::invalid_argument(*problem);
  std::vector<double> xs(kCols);
  // From -3.5 to 2.5 in steps of 0.15. The forward falls between columns 23 and 24, not on a node.
  for (int c = 0; c < kCols; ++c) xs[c] = c * 6.0 / 40 - 3.5;
  // Row positions are fractions of the way from the first expiry's root of time to the last one's,
  // so front and back are taken as the shortest and longest.
  const double e = std::sqrt(market.slices.front().t);
  const double f = std::sqrt(market.slices.back().t) - e;
  std::vector<double> ys(kRows);
  for (int r = 0; r < kRows; ++r) ys[r] = r / 32.0;
  std::vector<std::optional<Slice>> slices(kRows);
  for (const Slice& s : market.slices) {
    // The nearest row moves onto the expiry, so quoted expiries lie exactly on a row. With
    // expiries from 0.04 to 1, t = 0.3249 gives (0.57 - 0.2) / 0.8 = 0.4625, and row 15 moves
    // there from 0.46875. Being nearest, the row stays between its neighbours and ys stays
    // ascending.
    const double o = (std::sqrt(s.t) - e) / f;
    int best = 0;
    for (int r = 1; r < kRows; ++r)
      if (std::fabs(ys[r] - o) < std::fabs(ys[best] - o)) best = r;
    // Two expiries can share a nearest row; the earlier one in the list keeps it and the later one
    // gets no row.
    if (slices[best]) continue;
    ys[best] = o;
    slices[best] = s;
  }
  std::vector<double> ts(kRows), atmSd(kRows), ivs(static_cast<std::size_t>(kRows * kCols));
  for (int r = 0; r < kRows; ++r) {
    // Inverts the position after the rows have moved, so ts matches the expiries placed on them.
    const double root = e + ys[r] * f;
    ts[r] = root * root;
    atmSd[r] = std::sqrt(ssvi.theta(ts[r]));
    // k is x times the row's ATM deviation, and the volatility is the root of w / t: w = 0.04 at t
    // = 0.25 gives 0.4. The floor keeps a negative or NaN w out of the root.
    for (int c = 0; c < kCols; ++c)
      ivs[static_cast<std::size_t>(r * kCols + c)] = std::sqrt(std::fmax(ssvi.w(xs[c] * atmSd[r], ts[r]), 1e-12) / ts[r]);
  }
  std::vector<Tick> yTicks;
  const double first = market.slices.front().t, last = market.slices.back().t;
  for (int days : {1, 7, 30, 90, 180, 365, 730}) {
    const double tau = days / 365.0;
    // The 0.1% tolerance keeps a tick that coincides with the first or last expiry despite
    // rounding.
    if (tau < 0.999 * first || tau > 1.001 * last) continue;
    yTicks.push_back({(std::sqrt(tau) - e) / f, tenorText(tau)});
  }
  std::vector<std::string> labels(kRows);
  for (int r = 0; r < kRows; ++r)
    labels[r] = slices[r] && !slices[r]->label.empty() ? slices[r]->label : tenorText(ts[r]);
  std::vector<Tick> xTicks;
  for (int i = -3; i <= 2; ++i)
    xTicks.push_back({(i + 3.5) / 6, i == 0 ? "ATM" : i < 0 ? std::to_string(i) : "+" + std::to_string(i)});
  return Field(std::move(xs), std::move(atmSd), std::move(ys), std::move(ts), std::move(labels), std::move(ivs),
               std::move(xTicks), std::move(yTicks), std::move(slices), ssvi);
}

// The returned reference stays valid as long as the Field does, since a filled slot is not reset.
// Later changes to the public vectors would not reach a grid already cached.
const std::vector<double>& Field::values(Greek g) const {
  if (g == Greek::iv) return ivs;
  auto& slot = cache_[static_cast<std::size_t>(g)];
  if (!slot) {
    std::vector<double> v(ivs.size());
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const std::size_t i = static_cast<std::size_t>(r * kCols + c);
        v[i] = greekAt(g, xs[c] * atmSd[r], ts[r], ivs[i]);
      }
    slot = std::move(v);
  }
  return *slot;
}

namespace {

// Leaves out NaN and infinities so that a percentile index counts and lands on real values alone.
std::vector<double> finiteSorted(const std::vector<double>& v, bool absolute) {
  std::vector<double> out;
  for (double x : v)
    if (std::isfinite(x)) out.push_back(absolute ? std::fabs(x) : x);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The result is not clamped; the palette's ramps do that. The functions capture plain numbers, so
// they may outlive the Field.
std::function<double(double)> Field::scale(Greek g) const {
  if (g == Greek::iv) {
    const double lo = ivLo, span = ivHi - ivLo;
    return [lo, span](double v) { return (v - lo) / span; };
  }
  if (g == Greek::delta) return [](double v) { return v; };
  const std::vector<double> a = finiteSorted(values(g), true);
  // The 98th percentile of the magnitudes maps to 1 and the sign is kept. The floor avoids
  // dividing by zero on an all-zero grid.
  const double s = a.empty() ? 1 : std::fmax(a[static_cast<std::size_t>(std::floor(a.size() * 0.98))], 1e-12);
  return [s](double v) { return v / s; };
}

// Picks a round step of at least an eighth of the range: 0.12 to 0.42 gives 0.0375, rounded up to
// 0.05, and levels 0.15, 0.20 and so on to 0.40. No finite value, or a range without width, gives
// no levels.
std::vector<double> Field::levels(Greek g) const {
  const std::vector<double> v = finiteSorted(values(g), false);
  if (v.empty()) return {};
  double lo = ivLo, hi = ivHi;
  if (g != Greek::iv) {
    lo = v[static_cast<std::size_t>(std::floor(v.size() * 0.02))];
    hi = v[static_cast<std::size_t>(std::floor(v.size() * 0.98))];
  }
  const double rough = (hi - lo) / 8;
  if (!(rough > 0) || !std::isfinite(rough)) return {};
  const double mag = std::pow(10.0, std::floor(std::log10(rough)));
  double step = 10 * mag;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * mag >= rough) {
      step = m * mag;
      break;
    }
  // A step within rounding of the values would never move the level.
  const double ulp2 = 2 * (std::nextafter(std::fmax(std::fabs(lo), std::fabs(hi)), INFINITY) -
                           std::fmax(std::fabs(lo), std::fabs(hi)));
  if (!(step > ulp2) || !std::isfinite(step)) return {};
  std::vector<double> out;
  const double start = std::ceil(lo / step) * step;
  for (int i = 0; i < 64; ++i) {
    // Multiplied rather than accumulated, so rounding errors do not build up from level to level.
    const double level = start + i * step;
    if (!(level <= hi)) break;
    out.push_back(level);
  }
  return out;
}

int Field::nearestRow(double y) const {
  int best = 0;
  for (int r = 1; r < kRows; ++r)
    if (std::fabs(ys[r] - y) < std::fabs(ys[best] - y)) best = r;
  return best;
}

double Field::zOf(double iv) const { return std::clamp((iv - ivLo) / (ivHi - ivLo), 0.0, 1.0); }

// Inverse of k = x · atmSd, as a fraction of the plot's width: with atmSd 0.1, k = -0.05 is x =
// -0.5, and (-0.5 + 3.5) / 6 = 0.5. Values outside 0..1 are left for the caller to reject.
double Field::xOfK(int row, double k) const { return (k / atmSd[static_cast<std::size_t>(row)] - xs[0]) / (xs[40] - xs[0]); }

// Walks the edges bottom, right, top, left and interpolates a point where the level is crossed:
// corners 1, 3, 3, 1 at level 2 give (0.5, 0) to (0.5, 1). Two crossings make one segment, four a
// saddle; other counts, which a NaN corner can cause, give nothing.
std::vector<double> cellContour(double a, double b, double c, double d, double level) {
  const double v[4] = {a, b, c, d};
  const double px[4] = {0, 1, 1, 0}, py[4] = {0, 0, 1, 1};
  std::vector<double> pts;
  for (int e = 0; e < 4; ++e) {
    const int s = e, t = (e + 1) % 4;
    const bool sb = v[s] < level, tb = v[t] < level;  // NaN is never below
    if (sb == tb) continue;
    if (std::isnan(v[s]) || std::isnan(v[t])) continue;
    // The ends differ here, since one is below the level and the other is not, so the divisor is
    // not zero.
    const double f = (level - v[s]) / (v[t] - v[s]);
    pts.push_back(px[s] + f * (px[t] - px[s]));
    pts.push_back(py[s] + f * (py[t] - py[s]));
  }
  if (pts.size() == 4) return pts;
  if (pts.size() == 8) {
    // In a saddle the corner mean stands for the centre and decides which opposite corners join.
    // For 0, 3, 0, 3 at level 1 the mean 1.5 is above, so b and d join and the segments cut off a
    // and c.
    const double m = (a + b + c + d) / 4;
    const bool same = (level > m) == (a < level);
    if (same) return pts;  // 1–2 and 3–4
    return {pts[0], pts[1], pts[6], pts[7], pts[2], pts[3], pts[4], pts[5]};
  }
  return {};
}

}  // namespace tn::studio
