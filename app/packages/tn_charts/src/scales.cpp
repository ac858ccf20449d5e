/*
 * Maps bar indexes to x and prices to y, and back, for fitting, panning and zooming a chart. The
 * time scale rests on two numbers, the pixels per bar and the index at the right edge, plus a flag
 * that keeps the newest bar in view. The price scale stores its bounds as prices but does its
 * arithmetic in the space of t() and returns through inv(), so one set of formulas serves linear,
 * log and percent modes.
 */
#include "tn_charts/scales.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tn_charts/data.h"

using tn::detail::toIndex;

namespace {
double clampSpacing(double s) { return std::clamp(s, 0.0001, 80.0); }
}  // namespace

// One spare bar is taken on each side: width 100, spacing 10 and rightIndex 20 ask for 9 to 21. No
// bars gives a last below first, an empty range.
tn::TnVisible TnTimeScale::visible(int64_t n) const {
  if (n <= 0) return {0, -1};
  const double f = std::floor(rightIndex - width / spacing - 1);
  const double l = std::ceil(rightIndex + 1);
  return {toIndex(f, 0, n - 1), toIndex(l, 0, n - 1)};
}

void TnTimeScale::fit(int64_t n) {
  if (n == 0 || !(width > 0)) return;
  spacing = clampSpacing(width / (static_cast<double>(n) + rightPadding));
  rightIndex = static_cast<double>(n) - 1 + rightPadding;
  followLatest = true;
}

void TnTimeScale::showLast(int64_t n, double count) {
  if (!(width > 0)) return;
  spacing = clampSpacing(width / (count + rightPadding));
  rightIndex = static_cast<double>(n) - 1 + rightPadding;
  followLatest = true;
}

void TnTimeScale::clamp(int64_t n) {
  if (n == 0) return;
  const double nd = static_cast<double>(n);
  const double floorSpacing = std::max(0.0001, width / (nd + rightPadding + 8) / 4);
  if (spacing < floorSpacing) spacing = floorSpacing;
  const double half = width / spacing * 0.5;
  // About half a screen may stay blank beyond either end: width 1000, spacing 10, 200 bars and a
  // padding under 50 hold rightIndex within 49 to 249.
  const double lo = std::min(half, nd) - 1, hi = nd - 1 + std::max(rightPadding, half);
  rightIndex = std::max(lo, std::min(rightIndex, hi));
}

void TnTimeScale::onAppend(int64_t n) {
  if (followLatest) rightIndex = static_cast<double>(n) - 1 + rightPadding;
}

double TnTimeScale::pan(double dx) {
  if (std::isfinite(dx)) rightIndex -= dx / spacing;
  return rightIndex;
}

void TnTimeScale::zoom(double factor, double x) {
  if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(x)) return;
  const double old = spacing;
  const double fresh = clampSpacing(old * factor);
  spacing = fresh;
  // The index under x must not move, so the clamped spacing is used: width 1000, x 600, rightIndex
  // 100 and spacing 10 to 20 give 80, and x still shows index 60.
  rightIndex = rightIndex - (width - x) / old + (width - x) / fresh;
}

// ---- price scale ------------------------------------------------------------------------------------------

double TnPriceScale::t(double p) const {
  switch (mode) {
    case TnScaleMode::log:
      return p > 0 ? std::log(p) : std::numeric_limits<double>::quiet_NaN();
    case TnScaleMode::percent:
      return (p / base - 1) * 100;
    case TnScaleMode::linear:
      break;
  }
  return p;
}

double TnPriceScale::inv(double v) const {
  switch (mode) {
    case TnScaleMode::log:
      return std::exp(v);
    case TnScaleMode::percent:
      return base * (v / 100 + 1);
    case TnScaleMode::linear:
      break;
  }
  return v;
}

double TnPriceScale::yOf(double price) const {
  const double a = tlo(), b = thi();
  return height - (t(price) - a) / (b - a) * height;
}

double TnPriceScale::valueAt(double y) const {
  const double a = tlo(), b = thi();
  return inv(a + (height - y) / height * (b - a));
}

void TnPriceScale::fitTo(double lo, double hi) {
  if (fixedMin && fixedMax) {
    low = *fixedMin;
    high = *fixedMax;
    return;
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0;
    hi = 1;
  }
  if (mode == TnScaleMode::log) {
    if (lo <= 0) lo = hi > 0 ? hi * 0.001 : 1e-6;
    if (hi <= 0) hi = 1;
  }
  lo = t(lo);
  hi = t(hi);
  if (hi - lo < (std::fabs(lo) + std::fabs(hi) + 1e-300) * 1e-12) {
    const double pad = std::fabs(lo) * 0.001 + 1e-9;
    hi += pad;
    lo -= pad;
  }
  double d = 1 - topMargin - bottomMargin;
  if (d <= 0.05) d = 0.05;
  // The data gets the share d of the height: 100 to 200 with margins of 0.1 spans 125 and becomes
  // 87.5 to 212.5.
  const double span = (hi - lo) / d;
  hi += span * topMargin;
  lo = fixedMin ? t(*fixedMin) : lo - span * bottomMargin;
  if (fixedMax) hi = t(*fixedMax);
  low = inv(lo);
  high = inv(hi);
}

void TnPriceScale::zoom(double factor, std::optional<double> y) {
  if (!std::isfinite(factor) || factor <= 0 || (y && !std::isfinite(*y))) return;
  autoFit = false;
  const double anchor = y ? *y : height / 2;
  const double c = t(valueAt(anchor));
  const double a = tlo(), b = thi();
  // Distances to the anchor are divided by factor in t() space: 100 to 200 about 150 with factor 2
  // becomes 125 to 175.
  low = inv(c - (c - a) / factor);
  high = inv(c + (b - c) / factor);
}

void TnPriceScale::pan(double dy) {
  if (!std::isfinite(dy)) return;
  autoFit = false;
  const double a = tlo(), b = thi();
  const double d = dy / height * (b - a);
  low = inv(a + d);
  high = inv(b + d);
}
