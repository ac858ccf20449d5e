/*
 * Keeps the state of an interactive plot: series, marks, two scales, the plot rectangle and the
 * crosshair. The pixel conversions in hover, step, zoom and pan rely on the rectangle and scale
 * lengths that layout sets, so layout has to run first. Changes to content or view signal both a
 * base and an overlay repaint, while crosshair moves signal the overlay alone. Neither layout nor
 * fit signals anything, so their caller has to arrange the drawing.
 */
#include "tn_charts/plot.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <limits>

#include "tn_charts/scales_text.h"

namespace {
TnPriceScale withMargins(double m) {
  TnPriceScale s;
  s.topMargin = m;
  s.bottomMargin = m;
  return s;
}
}  // namespace

TnPlotController::TnPlotController(std::optional<TnPriceScale> x, std::optional<TnPriceScale> y)
    : xScale(x ? *x : withMargins(0.02)), yScale(y ? *y : withMargins(0.08)) {}

TnPlotController::~TnPlotController() = default;

// Null series are dropped. Only series without their own colour use up a slot: uncoloured,
// coloured, uncoloured gives indices 0 and 1 to the first and third.
void TnPlotController::setSeries(std::vector<std::shared_ptr<TnPlotSeries>> series, std::vector<TnPlotMark> marks) {
  series_.clear();
  for (auto& s : series)
    if (s) series_.push_back(std::move(s));
  marks_ = std::move(marks);
  int slot = 0;
  for (auto& s : series_)
    if (!s->color) s->colorIndex = slot++;
  repaint();
}

void TnPlotController::repaint() {
  if (disposed_) return;
  emit baseRepaint();
  emit overlayRepaint();
}

void TnPlotController::layout(QSizeF s) {
  size = s;
  const double W = s.width(), H = s.height();
  // The minimums keep both sides at least 1 px long in a tiny widget. A height of 300 gives a
  // rectangle from 4 to 276.
  plotRect = QRectF(QPointF(0, 4), QPointF(std::max(1.0, W - axisWidth), std::max(5.0, H - 24)));
  // The x scale is a price scale laid on its side, so its height holds the plot's width.
  xScale.height = plotRect.width();
  yScale.height = plotRect.height();
}

void TnPlotController::reset() {
  xScale.autoFit = true;
  yScale.autoFit = true;
  repaint();
}

void TnPlotController::clearCross() {
  if (!crossX && !crossAt) return;
  crossX.reset();
  crossAt.reset();
  if (!disposed_) emit overlayRepaint();
}

std::vector<double> TnPlotController::snaps() const {
  std::vector<double> out;
  for (const auto& s : series_)
    for (double v : s->snapXs())
      if (std::isfinite(v)) out.push_back(v);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void TnPlotController::hover(QPointF p) {
  if (!plotRect.contains(p)) {
    clearCross();
    return;
  }
  const double x = dataX(p.x());
  const std::vector<double> sn = snaps();
  const int64_t i = tn::detail::nearest(sn, x);
  // With nothing to snap to, the crosshair follows the pointer's own x value.
  crossX = i < 0 ? x : sn[static_cast<size_t>(i)];
  crossAt = p;
  crossByKey = false;
  if (!disposed_) emit overlayRepaint();
}

void TnPlotController::step(int delta) {
  const std::vector<double> sn = snaps();
  const int64_t n = static_cast<int64_t>(sn.size());
  if (n < 2) return;
  // Without a crosshair the first step lands on the middle point whatever delta is: index 2 of 5.
  // Later steps stop at either end.
  int64_t index;
  if (!crossX)
    index = n / 2;
  else
    index = std::clamp<int64_t>(tn::detail::nearest(sn, *crossX) + delta, 0, n - 1);
  crossX = sn[static_cast<size_t>(index)];
  crossByKey = true;
  crossAt = QPointF(plotRect.left() + tn::detail::xp(xScale, *crossX), plotRect.top() + 0.3 * plotRect.height());
  if (!disposed_) emit overlayRepaint();
}

void TnPlotController::zoom(QPointF anchor, double factor, bool vertical) {
  // The x anchor is measured from the right edge: 100 px into a 400 px plot gives 300. The negated
  // x in pan mirrors the same way.
  if (vertical)
    yScale.zoom(factor, anchor.y() - plotRect.top());
  else
    xScale.zoom(factor, xScale.height - (anchor.x() - plotRect.left()));
  repaint();
}

void TnPlotController::pan(QPointF delta) {
  xScale.pan(-delta.x());
  yScale.pan(delta.y());
  repaint();
}

double TnPlotController::dataX(double px) const { return tn::detail::xv(xScale, px - plotRect.left()); }
double TnPlotController::dataY(double py) const { return yScale.valueAt(py - plotRect.top()); }

std::array<double, 4> TnPlotController::dataBounds() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // A side without finite data keeps its infinity, which fit hands on to fitTo.
  std::array<double, 4> b{inf, -inf, inf, -inf};
  for (const auto& s : series_) {
    const auto sb = s->bounds();
    if (std::isfinite(sb[0])) b[0] = std::min(b[0], sb[0]);
    if (std::isfinite(sb[1])) b[1] = std::max(b[1], sb[1]);
    if (std::isfinite(sb[2])) b[2] = std::min(b[2], sb[2]);
    if (std::isfinite(sb[3])) b[3] = std::max(b[3], sb[3]);
  }
  for (const auto& m : marks_) {
    if (m.vertical || !std::isfinite(m.value)) continue;
    b[2] = std::min(b[2], m.value);
    b[3] = std::max(b[3], m.value);
  }
  return b;
}

void TnPlotController::fit() {
  if (!xScale.autoFit && !yScale.autoFit) return;
  const auto b = dataBounds();
  if (xScale.autoFit) xScale.fitTo(b[0], b[1]);
  if (yScale.autoFit) yScale.fitTo(b[2], b[3]);
}

void TnPlotController::ticksX() {
  xt_.clear();
  if (xTicks) {
    xt_ = *xTicks;
    return;
  }
  TnPriceScale copy;
  copy.mode = xScale.mode;
  copy.low = xScale.low;
  copy.high = xScale.high;
  copy.height = xScale.height;
  copy.base = 1;
  tn::priceTicks(copy, xt_, 70);
}

void TnPlotController::dispose() {
  if (disposed_) return;
  textCache.clear();
  disposed_ = true;
  // Cuts every connection to this object's signals.
  disconnect(this, nullptr, nullptr, nullptr);
}
