/*
 * Holds the line, bar and heat map series, the text styles they share, and the number formatting
 * and sample lookup behind ticks, tags and tooltips. Each series reports its extent through
 * bounds() as x low, x high, y low, y high, and then draws itself through a frame that carries
 * canvas, scales, rect batch and text cache. Bars and heat map cells are queued in the batch and
 * appear only at the flush, so text meant to lie on top has to follow it. Non-finite samples are
 * skipped when drawing, and NaN is the answer where there is no value to read.
 */
#include "tn_charts/plot_series.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "tn_charts/pooled_paint.h"
#include "tn_charts/scales_text.h"
#include "tn_core/format.h"
#include "tn_design_system/callbacks.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void requireEqual(const std::vector<double>& xs, const std::vector<double>& ys) {
  if (xs.size() != ys.size())
    throw std::invalid_argument("x and y values differ in length: " + std::to_string(xs.size()) + " and " +
                                std::to_string(ys.size()));
}

// NaN is skipped but infinities count. With nothing to measure the result is the reversed pair
// (inf, -inf), which callers of bounds() have to expect from an empty series.
std::pair<double, double> minMax(const std::vector<double>& v) {
  double lo = kInf, hi = -kInf;
  for (double x : v) {
    if (std::isnan(x)) continue;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return {lo, hi};
}

// Scans the whole vector, so the values may also descend or be unsorted. Ties go to the smaller
// value: for {3, 1} and x = 2 the result is index 1. NaN entries never win a comparison, and -1
// means that nothing could be matched.
int64_t nearestAnyOrder(const std::vector<double>& a, double x) {
  int64_t best = -1;
  double bd = kInf;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = std::fabs(a[i] - x);
    if (d < bd || (d == bd && best >= 0 && a[i] < a[static_cast<size_t>(best)])) {
      bd = d;
      best = static_cast<int64_t>(i);
    }
  }
  return best;
}
}  // namespace

namespace tn::detail {

// Draws 4 px on and 4 px off, measured along the whole contour, so the pattern carries on around
// corners instead of starting afresh at each vertex.
void dashContour(const std::vector<QPointF>& pts, QPainterPath& out) {
  double along = 0;
  bool open = false;  // a piece runs on across the previous vertex
  for (size_t i = 1; i < pts.size(); ++i) {
    const QPointF a = pts[i - 1], b = pts[i];
    const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (!(len > 0)) continue;
    const double end = along + len;
    bool endsOpen = false;
    // Starts at the dash period that holds the current distance. If the first leg is 10 long, it
    // gets 0 to 4 and 8 to 10; the next leg starts again at s = 8 and draws the rest, 10 to 12.
    for (double s = std::floor(along / 8) * 8; s < end; s += 8) {
      const double from = std::max(s, along), to = std::min(s + 4, end);
      // Happens when the period's dash was over before this leg began: at a distance of 14, s is 8
      // and its dash ended at 12.
      if (to <= from) continue;
      const QPointF p0 = a + (b - a) * ((from - along) / len), p1 = a + (b - a) * ((to - along) / len);
      // A dash that is still open continues from the vertex without a moveTo, so the pen makes a
      // proper join there.
      if (!(open && from == along)) out.moveTo(p0);
      out.lineTo(p1);
      // Open means cut off by the vertex; a dash that ends exactly on it is complete.
      endsOpen = to == end && s + 4 > end;
    }
    open = endsOpen;
    along = end;
  }
}

QString defFmt(double v) {
  if (!std::isfinite(v)) return QStringLiteral("—");
  const double a = std::fabs(v);
  // Rounding residue such as 0.1 + 0.2 - 0.3, about 5.6e-17, shows as a plain zero.
  if (a < 1e-12) return QStringLiteral("0");
  if (a >= 1e4) return QString::fromStdString(formatCompact(v));
  // Smaller magnitudes get more decimals: 250 gets 0, 12.5 gets 2, 0.05 gets 3 and 0.001 gets 4.
  const int d = a >= 100 ? 0 : a >= 1 ? 2 : a >= 0.01 ? 3 : 4;
  return QString::fromStdString(tnFixed(v, d));
}

// Bisects, so the values must ascend. For {1, 2, 4, 8} and x = 5 the bracket narrows to 4 and 8
// and gives index 2. A tie goes to the lower index, x beyond either end gives that end, and an
// empty vector gives -1.
int64_t nearest(const std::vector<double>& a, double x) {
  if (a.empty()) return -1;
  size_t lo = 0, hi = a.size() - 1;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (x > a[mid])
      lo = mid;
    else
      hi = mid;
  }
  return std::fabs(x - a[lo]) <= std::fabs(a[hi] - x) ? static_cast<int64_t>(lo) : static_cast<int64_t>(hi);
}

QString format(const TnPlotFormat& f, double v) {
  if (!f) return defFmt(v);
  return invokeOr(QStringLiteral("—"), f, v);
}

}  // namespace tn::detail

// Keeps a pointer to the theme, because rowValue and markLabel build further styles from it later;
// the theme must outlive this object.
TnPlotStyles::TnPlotStyles(const TnChartTheme& t)
    : tick(t.mono(10.5)),
      xTitle(t.label(t.muted, 9.5, 600)),
      yTitle(t.label(t.muted, 10, 500)),
      tag(t.mono(10.5, t.tagText, 500)),
      legend(t.label(t.secondary, 11, 500)),
      tipTitle(t.label(t.text, 11, 600)),
      tipLabel(t.label(t.muted, 11, 400)),
      cellWhite(t.mono(8.5, QColor(Qt::white))),
      cellMuted(t.mono(8.5, TnTokens::alpha(t.secondary, 0.85))),
      theme_(&t) {}

// Makes one style per colour at first use and then reuses it. The key is the 8-bit rgba value, so
// colours that round to the same value share a style.
const TnChartTextStyle& TnPlotStyles::rowValue(QColor c) {
  auto it = values_.find(c.rgba());
  if (it != values_.end()) return it->second;
  return values_.emplace(c.rgba(), TnChartTextStyle::make(theme_->tokens().mono(11, c, 1.1, 500))).first->second;
}

const TnChartTextStyle& TnPlotStyles::markLabel(QColor c, bool vertical) {
  // The two directions use different sizes, so the same colour needs an entry in each map.
  auto& m = vertical ? vMarks_ : hMarks_;
  auto it = m.find(c.rgba());
  if (it != m.end()) return it->second;
  return m.emplace(c.rgba(), TnChartTextStyle::make(theme_->tokens().mono(vertical ? 10 : 9.5, c, 1.1, 600)))
      .first->second;
}

void TnPlotSeries::rows(const TnPlotFrame& f, const TnPlotFormat& plotY, std::vector<TnPlotRow>& out,
                        double x) const {
  const double v = valueAt(x);
  if (!std::isfinite(v)) return;
  // The series' own format goes before the plot's.
  out.push_back({label, tn::detail::format(yAxisFormat ? yAxisFormat : plotY, v), colorOf(f)});
}

QColor TnPlotSeries::colorOf(const TnPlotFrame& f) const {
  if (color) return *color;
  const int n = static_cast<int>(f.theme->palette.size());
  // Adding n before the second remainder keeps negative indices in range: with 8 colours, -1 gives
  // 7 and 10 gives 2. The palette must not be empty.
  return f.theme->palette[static_cast<size_t>(((colorIndex % n) + n) % n)];
}

// ---- lines ----

TnPlotLine::TnPlotLine(std::vector<double> xs, std::vector<double> ys, QString label, Options o)
    : xs_(std::move(xs)), ys_(std::move(ys)), o_(std::move(o)) {
  // Checks the members because the parameters have been moved from. Equal lengths are what lets
  // the other methods index ys_ with a position found in xs_.
  requireEqual(xs_, ys_);
  this->label = std::move(label);
  color = o_.color;
  yAxisFormat = o_.yAxisFormat;
}

std::array<double, 4> TnPlotLine::bounds() const {
  auto [xl, xh] = minMax(xs_);
  auto [yl, yh] = minMax(ys_);
  // A filled area stands on zero, so zero has to be in range. For an empty series this turns the
  // reversed y pair into 0 and 0.
  if (o_.area) {
    yl = std::min(yl, 0.0);
    yh = std::max(yh, 0.0);
  }
  return {xl, xh, yl, yh};
}

double TnPlotLine::valueAt(double x) const {
  // Relies on xs_ ascending. The nearest sample may itself be NaN, so callers test the result.
  const int64_t i = tn::detail::nearest(xs_, x);
  return i < 0 ? kNaN : ys_[static_cast<size_t>(i)];
}

void TnPlotLine::paint(TnPlotFrame& f) const {
  QPainter& p = *f.canvas;
  const QColor c = colorOf(f);
  f.linePath.clear();
  // The same points as linePath, kept per unbroken run for dashes and dots. A non-finite sample
  // ends a run: y values 1, 2, NaN, 4 give one run of two points and one of a single point.
  std::vector<std::vector<QPointF>> contours;
  bool down = false;
  for (size_t i = 0; i < xs_.size(); ++i) {
    if (!std::isfinite(xs_[i]) || !std::isfinite(ys_[i])) {
      down = false;
      continue;
    }
    const QPointF pt(tn::detail::guard(f.x(xs_[i])), tn::detail::guard(f.y(ys_[i])));
    if (!down) {
      f.linePath.moveTo(pt);
      contours.emplace_back();
      down = true;
    } else {
      f.linePath.lineTo(pt);
    }
    contours.back().push_back(pt);
  }
  // Strokes only from here on: they may run on a pooled thread.
  tn::detail::pooledPaint(p, [&] {
    if (o_.area && !o_.dotsOnly && !f.linePath.isEmpty()) {
      const QRectF b = f.linePath.boundingRect();
      // When zero is out of view the fill ends at the plot edge instead.
      const double base = std::clamp(f.y(0), f.plot.top(), f.plot.bottom());
      f.areaPath = f.linePath;
      f.areaPath.lineTo(b.right(), base);
      f.areaPath.lineTo(b.left(), base);
      f.areaPath.closeSubpath();
      p.fillPath(f.areaPath, TnTokens::alpha(c, f.theme->dark ? 0.14 : 0.1));
    }
    if (!o_.dotsOnly) {
      QPen pen(c, o_.width);
      // Round joins avoid the long spikes that mitred corners make at sharp turns.
      pen.setJoinStyle(Qt::RoundJoin);
      p.setBrush(Qt::NoBrush);
      p.setPen(pen);
      if (!o_.dashed) {
        p.drawPath(f.linePath);
      } else {
        QPainterPath dashes;
        for (const auto& ct : contours) tn::detail::dashContour(ct, dashes);
        p.drawPath(dashes);
      }
    }
    if (o_.dots || o_.dotsOnly) {
      const double r = o_.dotsOnly ? 2.6 : 2.2;
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      for (const auto& ct : contours)
        for (const QPointF& pt : ct) p.drawEllipse(pt, r, r);
      p.setBrush(Qt::NoBrush);
    }
  });
}

// ---- bars ----

TnPlotBars::TnPlotBars(std::vector<double> xs, std::vector<double> ys, QString label, double widthFraction,
                       Options o)
    : xs_(std::move(xs)), ys_(std::move(ys)), fraction_(widthFraction), o_(std::move(o)) {
  requireEqual(xs_, ys_);
  this->label = std::move(label);
  yAxisFormat = o_.yAxisFormat;
}

// The smallest positive gap between neighbours, so {1, 2, 4} gives 1. Repeated, descending and NaN
// neighbours are passed over, and 1 stands in when no gap is left. The crosshair band uses the
// same step.
double TnPlotBars::step() const {
  double s = kInf;
  for (size_t i = 1; i < xs_.size(); ++i) {
    const double d = xs_[i] - xs_[i - 1];
    if (d > 0 && d < s) s = d;
  }
  return std::isfinite(s) ? s : 1.0;
}

std::array<double, 4> TnPlotBars::bounds() const {
  const double s = step();
  auto [xl, xh] = minMax(xs_);
  auto [yl, yh] = minMax(ys_);
  // Half a step on each side makes room for the outer bars: x from 1 to 3 in steps of 1 gives 0.5
  // to 3.5. Zero is included because bars grow from it.
  return {xl - s / 2, xh + s / 2, std::min(yl, 0.0), std::max(yh, 0.0)};
}

double TnPlotBars::valueAt(double x) const {
  const int64_t i = tn::detail::nearest(xs_, x);
  return i < 0 ? kNaN : ys_[static_cast<size_t>(i)];
}

void TnPlotBars::paint(TnPlotFrame& f) const {
  // The pixel step is taken at the first finite x; with none there is nothing to place.
  const auto first = std::find_if(xs_.begin(), xs_.end(), [](double v) { return std::isfinite(v); });
  if (first == xs_.end()) return;
  const double s = step();
  const double pxStep = std::fabs(f.x(*first + s) - f.x(*first));
  // Never thinner than one device pixel, so dense bars do not vanish. A 20 px step with a fraction
  // of 0.7 gives 14 px.
  const double bw = std::max(1 / f.dpr, pxStep * fraction_);
  const double base = f.y(0);
  const QColor own = colorOf(f);
  for (size_t i = 0; i < xs_.size(); ++i) {
    const double v = ys_[i];
    if (!std::isfinite(v) || v == 0 || !std::isfinite(xs_[i])) continue;
    // The offset counts in bar widths, so two series with -0.5 and 0.5 stand side by side.
    const double c = f.x(xs_[i]) + o_.offset * bw;
    QColor col = o_.colorAt ? tn::detail::invokeOr(own, o_.colorAt, static_cast<int>(i), v) : own;
    // Bars are painted opaque, whatever alpha the chosen colour has.
    col.setAlpha(255);
    f.rects.rect(col.rgba(), tn::detail::guard(f.snap(c - bw / 2)), tn::detail::guard(base),
                 tn::detail::guard(f.snap(c + bw / 2)), tn::detail::guard(f.y(v)));
  }
  f.rects.flush(*f.canvas);
}

// ---- heat maps ----

TnHeatmap::TnHeatmap(std::vector<double> xs, std::vector<double> ys, std::vector<std::vector<double>> grid,
                     TnPlotFormat valueFormat, QString label, QColor negativeColor, QColor positiveColor)
    : xs_(std::move(xs)),
      ys_(std::move(ys)),
      grid_(std::move(grid)),
      format_(std::move(valueFormat)),
      negative_(negativeColor),
      positive_(positiveColor) {
  this->label = std::move(label);
  double m = 0;
  for (size_t i = 0; i < ys_.size() && i < grid_.size(); ++i)
    for (size_t j = 0; j < xs_.size() && j < grid_[i].size(); ++j)
      if (std::isfinite(grid_[i][j])) m = std::max(m, std::fabs(grid_[i][j]));
  // The largest finite magnitude sets the colour scale. An all-zero or empty grid uses 1, since
  // colorFor and paint divide by it.
  max_ = m > 0 ? m : 1;
}

// Half a cell, taken from the first two values and used for all, so the axis is assumed to be
// evenly spaced; a single value gets a cell 1 wide.
double TnHeatmap::half(const std::vector<double>& v) { return v.size() < 2 ? 0.5 : std::fabs(v[1] - v[0]) / 2; }

std::array<double, 4> TnHeatmap::bounds() const {
  const double hx = half(xs_), hy = half(ys_);
  auto [xl, xh] = minMax(xs_);
  auto [yl, yh] = minMax(ys_);
  return {xl - hx, xh + hx, yl - hy, yh + hy};
}

double TnHeatmap::valueAt(double) const { return kNaN; }

double TnHeatmap::at(double x, double y) const {
  const int64_t j = nearestAnyOrder(xs_, x), i = nearestAnyOrder(ys_, y);
  if (i < 0 || j < 0) return kNaN;
  // Rows of the grid belong to ys_ and columns to xs_. Either may be shorter than its axis, and a
  // missing cell reads as NaN.
  if (static_cast<size_t>(i) >= grid_.size()) return kNaN;
  const auto& row = grid_[static_cast<size_t>(i)];
  return static_cast<size_t>(j) < row.size() ? row[static_cast<size_t>(j)] : kNaN;
}

QColor TnHeatmap::colorFor(const TnPlotFrame& f, double v) const {
  const double t = std::clamp(std::fabs(v) / max_, 0.0, 1.0);
  // The exponent below 1 lifts small values so that they stay visible. The last argument is 0.1 at
  // zero, about 0.41 at a quarter of the maximum and 0.82 at the maximum. Zero takes the positive
  // colour, as it does in the tooltip row.
  return tnMix(f.theme->tokens().fieldBg, v >= 0 ? positive_ : negative_, 0.1 + 0.72 * std::pow(t, 0.6));
}

void TnHeatmap::paint(TnPlotFrame& f) const {
  const double hx = half(xs_), hy = half(ys_);
  using tn::detail::guard;
  for (size_t i = 0; i < ys_.size() && i < grid_.size(); ++i)
    for (size_t j = 0; j < xs_.size() && j < grid_[i].size(); ++j) {
      const double v = grid_[i][j];
      if (!std::isfinite(v)) continue;
      // Each side is drawn in by half a pixel, which leaves a 1 px gap between neighbouring cells.
      f.rects.rect(colorFor(f, v).rgba(), guard(f.snap(f.x(xs_[j] - hx)) + 0.5),
                   guard(f.snap(f.y(ys_[i] + hy)) + 0.5), guard(f.snap(f.x(xs_[j] + hx)) - 0.5),
                   guard(f.snap(f.y(ys_[i] - hy)) - 0.5));
    }
  f.rects.flush(*f.canvas);
  if (xs_.size() < 2 || ys_.size() < 2) return;
  const double cw = std::fabs(f.x(xs_[1]) - f.x(xs_[0])), ch = std::fabs(f.y(ys_[1]) - f.y(ys_[0]));
  // Numbers appear only when cells are at least 28 by 16 px. The negated form also stops on NaN
  // sizes.
  if (!(cw >= 28 && ch >= 16)) return;
  for (size_t i = 0; i < ys_.size() && i < grid_.size(); ++i)
    for (size_t j = 0; j < xs_.size() && j < grid_[i].size(); ++j) {
      const double v = grid_[i][j];
      if (!std::isfinite(v)) continue;
      const double strength = std::pow(std::fabs(v) / max_, 0.6);
      // White text starts at about 37% of the maximum, where the 0.6 power passes 0.55 and the
      // cell colour has become strong.
      const TnChartTextStyle& st = strength > 0.55 ? f.styles.cellWhite : f.styles.cellMuted;
      const QString text = tn::detail::format(format_, v);
      const auto laid = f.cache->get(text, st);
      if (!(cw - 2 > laid->width())) continue;
      f.cache->draw(*f.canvas, text, st, f.x(xs_[j]), f.y(ys_[i]), 0.5, 0.5);
    }
}
