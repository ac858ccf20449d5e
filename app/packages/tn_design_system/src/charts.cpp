/*
 * Paints line, bar and XY charts, meters, a metric strip and a KPI strip with QPainter. The
 * functions in tn::detail turn data and widths into ranges, indices and column layouts without
 * touching a widget; the widgets call them while painting, resizing and handling the mouse. The
 * strips and the XY chart derive their height from their width: heightForWidth computes it and
 * resizeEvent applies it, so measuring and painting code must use the same distances. The line and
 * XY charts keep their points, together with a rendered image of the series, in a Geometry that is
 * rebuilt when the widget's size changes.
 */
#include "tn_design_system/charts.h"

#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>

#include "outlined_card.h"
#include "tn_design_system/format.h"
#include "tn_design_system/tokens.h"

using tn::detail::paintOutlinedCard;

QString tnCompactText(double x) {
  return QString::fromStdString(tn::tnCompact(x));
}

namespace tn::detail {

// Non-finite values are ignored, and with none left the range is 0 to 1. The low end is never
// above zero, and only bars also keep the high end from falling below it: line values of -5 and -2
// span -5 to -2, bars span -5 to 0. ticks has to return at least one value, since front and back
// are read unchecked.
ValueRange chartRange(const std::vector<double>& vals, bool bar) {
  double lo = 0, hi = 1;
  bool any = false;
  for (double v : vals) {
    if (!std::isfinite(v)) continue;
    if (!any) lo = hi = v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    any = true;
  }
  if (!any) {
    lo = 0;
    hi = 1;
  }
  lo = std::min(0.0, lo);
  if (bar) hi = std::max(0.0, hi);
  // A flat range would make the callers' y mapping divide by zero, so it is widened by one.
  if (!(lo < hi)) hi = lo + 1;
  ValueRange r;
  r.ticks = tn::detail::ticks(lo, hi);
  r.bottom = std::min(lo, r.ticks.front());
  r.top = std::max(hi, r.ticks.back());
  return r;
}

int labelEvery(int n, double plotWidth, double spacing) {
  // 30 labels at 70 pixels each on a 500 pixel plot give 2100 / 500 = 4.2, so every fifth label is
  // drawn. Callers use the result as a loop step and a divisor, so it has to stay at 1 or more.
  const auto e = tnCheckedInt(std::ceil(n * spacing / std::max(plotWidth, 1.0)), 1, 1 << 30);
  return e ? static_cast<int>(*e) : 1;
}

std::optional<int> hoverIndex(double x, int n, double width) {
  const double plotWidth = width - 52;
  if (n <= 0 || plotWidth <= 0 || !std::isfinite(x)) return std::nullopt;
  // Points sit plotWidth / (n - 1) apart. With 5 labels and a width of 452 the spacing is 100, so
  // x = 200 gives 1.56 and index 2; a position in the margins is clamped to the nearest end.
  const double raw = (x - 44) / (plotWidth / std::max(n - 1, 1));
  const auto i = tnCheckedInt(std::round(raw), -(1LL << 40), 1LL << 40);
  if (!i) return std::nullopt;
  return static_cast<int>(std::clamp<long long>(*i, 0, n - 1));
}

double readoutLeft(double x, double bw, double chartWidth) {
  // The box goes 10 pixels to the right of x unless it would cross the chart's right edge: at x =
  // 300, a 120 wide box in a 400 wide chart would end at 430, so it starts at 170 instead.
  return x + 10 + bw > chartWidth ? x - 10 - bw : x + 10;
}

MeterFill meterFill(double fraction) {
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  // The limits are exclusive: 0.9 exactly is still level 1 and 0.75 exactly is level 0. paintMeter
  // maps 2, 1 and 0 to the bad, warn and accent colours.
  return {f, f > 0.9 ? 2 : (f > 0.75 ? 1 : 0)};
}

MetricPlan metricPlan(double width, double cellWidth, int n, bool large) {
  int cols = 1;
  if (cellWidth > 0 && std::isfinite(cellWidth)) {
    const auto c = tnCheckedInt(std::floor((width - 2) / cellWidth), -(1LL << 40), 1LL << 40);
    cols = c ? static_cast<int>(std::clamp<long long>(*c, 1, std::max(n, 1))) : 1;
  }
  if (large && n > 0) {
    // Evens out the rows without adding one: 5 cells in 4 columns need 2 rows, and 2 rows need
    // only 3 columns, which gives 3 + 2 instead of 4 + 1.
    const int rows = (n + cols - 1) / cols;
    cols = (n + rows - 1) / rows;
  }
  return {cols, std::max(0.0, std::floor((width - 2) / cols))};
}

namespace {
// Water-filling: widths at least the needs, the others equal, summing to total; none when the needs exceed it.
std::optional<std::vector<double>> rowWidths(const std::vector<double>& needs, double total) {
  const std::size_t n = needs.size();
  std::vector<bool> fixed(n, false);
  double free = total;
  std::size_t open = n;
  // Fixing a cell that needs more than the level lowers the level for the others, so passes repeat
  // until none is added. Needs of 50, 200 and 40 in 300 start at a level of 100; fixing the 200
  // leaves 100 for two cells, the level becomes 50, and the widths are 50, 200 and 50.
  for (bool changed = true; changed && open > 0;) {
    changed = false;
    const double level = std::floor(free / static_cast<double>(open));
    for (std::size_t i = 0; i < n; ++i)
      if (!fixed[i] && needs[i] > level) {
        fixed[i] = true;
        free -= std::ceil(needs[i]);
        --open;
        changed = true;
      }
  }
  if (free < 0) return std::nullopt;
  const double level = open > 0 ? std::floor(free / static_cast<double>(open)) : 0;
  std::vector<double> out(n);
  double used = 0;
  for (std::size_t i = 0; i < n; ++i) used += out[i] = fixed[i] ? std::ceil(needs[i]) : level;
  if (n > 0) out[n - 1] += total - used;  // the rounding remainder, so the row meets the border
  return out;
}
}  // namespace

// Starts from metricPlan's column count and drops columns until each row can hold the widths in
// needs. With a width of 302, a cellWidth of 100 and needs of 50, 200 and 60, three columns fail
// because the needs sum to 310 and the row has 300. Two columns of 150 work: the first row becomes
// 100 and 200, the second a single cell of 150. The result holds one position and width per need,
// in the same order, which the strip's resizeEvent relies on.
MetricLayout metricLayout(double width, double cellWidth, const std::vector<double>& needs, bool large) {
  const int n = static_cast<int>(needs.size());
  int cols = metricPlan(width, cellWidth, n, large).cols;
  for (;;) {
    if (large && n > 0) {
      const int rows = (n + cols - 1) / cols;
      // Rebalancing can't raise cols, since the cells already fit that many rows with the old
      // count, so the loop still moves towards 1.
      cols = (n + rows - 1) / rows;
    }
    const double share = std::max(0.0, std::floor((width - 2) / cols));
    MetricLayout out{cols, share * cols, {}};
    bool fits = true;
    for (int start = 0; start < n && fits; start += cols) {
      const int count = std::min(cols, n - start);
      const std::vector<double> row(needs.begin() + start, needs.begin() + start + count);
      bool equal = true;
      // A row whose cells all fit the equal share keeps it, so such rows line up in columns; a
      // short last row spreads over its own cells' shares only, not the full width.
      for (double v : row) equal = equal && !(v > share);
      std::optional<std::vector<double>> w =
          equal ? std::optional(std::vector<double>(static_cast<std::size_t>(count), share))
                : rowWidths(row, share * count);
      if (!w) {
        fits = false;
        break;
      }
      double x = 0;
      for (double v : *w) {
        out.cells.emplace_back(x, v);
        x += v;
      }
    }
    if (fits || cols == 1) {
      if (!fits) {  // one column that is still too narrow: every cell takes the whole row
        // The failed attempt may have left cells behind, so the list is rebuilt from empty to keep
        // one entry per metric.
        out.cells.clear();
        for (int i = 0; i < n; ++i) out.cells.emplace_back(0, share);
      }
      return out;
    }
    --cols;
  }
}

int kpiPerRow(double width, int n) {
  // With n = 0 a wide strip would get 0 per row; both callers return on an empty list before they
  // use the count.
  if (width >= 1100) return n;
  return width >= 640 ? 3 : 2;
}

int nearestByX(const std::vector<QPointF>& pts, double x) {
  int best = -1;
  double bd = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const double d = std::fabs(pts[i].x() - x);
    // The strict comparison keeps the earlier of two equally near points. The points need no
    // order, and an empty list gives -1.
    if (best < 0 || d < bd) {
      best = static_cast<int>(i);
      bd = d;
    }
  }
  return best;
}

std::optional<XYRange> xyRange(const std::vector<QPointF>& pts) {
  if (pts.empty()) return std::nullopt;
  XYRange r{pts[0].x(), pts[0].x(), pts[0].y(), pts[0].y()};
  for (const QPointF& p : pts) {
    r.xmin = std::min(r.xmin, p.x());
    r.xmax = std::max(r.xmax, p.x());
    r.ymin = std::min(r.ymin, p.y());
    r.ymax = std::max(r.ymax, p.y());
  }
  // When all points share one x, the range is widened so that the x mapping has a width to divide
  // by.
  if (!(r.xmax > r.xmin)) r.xmax = r.xmin + 1;
  if (!(r.ymax > r.ymin)) {
    // Equal values get room around them: all at 5 give d = 0.5 and a range of 4.75 to 5.5, which
    // the 6 percent padding then widens to 4.705 to 5.545.
    const double d = r.ymin != 0 ? std::fabs(r.ymin) * 0.1 : 1;
    r.ymax = r.ymin + d;
    r.ymin = r.ymin - d / 2;
  }
  const double pad = (r.ymax - r.ymin) * 0.06;
  r.ymin -= pad;
  r.ymax += pad;
  return r;
}

}  // namespace tn::detail

namespace {

// Dots of one series: one anti-aliased disc rendered at the device scale, stamped at every point (snapped to
// device pixels, as chart geometry is).
void paintDots(QPainter& p, const std::vector<QPointF>& pts, double r, QColor c, double dpr) {
  if (pts.empty()) return;
  // One pixel of margin on each side leaves room for the anti-aliased edge. At r = 2.2 and a scale
  // of 2 the side is 12.8, rounded up to 13 device pixels.
  const int side = static_cast<int>(std::ceil((2 * r + 2) * dpr));
  QImage dot(side, side, QImage::Format_ARGB32_Premultiplied);
  dot.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the image is used. The device pixel ratio is set
    // only afterwards, so the disc is drawn in device pixels here.
    QPainter d(&dot);
    d.setRenderHint(QPainter::Antialiasing);
    d.setPen(Qt::NoPen);
    d.setBrush(c);
    d.drawEllipse(QPointF(side / 2.0, side / 2.0), r * dpr, r * dpr);
  }
  dot.setDevicePixelRatio(dpr);
  const double half = side / 2.0 / dpr;
  for (const QPointF& pt : pts) {
    const QPointF at(std::round((pt.x() - half) * dpr) / dpr, std::round((pt.y() - half) * dpr) / dpr);
    p.drawImage(at, dot);
  }
}

double deviceScale(const QPainter& p) {
  return p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
}

// The outline of a series line: 1.6 wide, flat ends, round joins. Stroking a long line costs more than
// filling its outline, so charts keep the outline until their data or size change.
QPainterPath lineOutline(const std::vector<QPointF>& pts, double width = 1.6) {
  // Fewer than two points give an empty path, so a lone point is visible only through its dot.
  if (pts.size() < 2) return {};
  QPainterPath path(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

// The series of a chart drawn once into an image at the device scale and stamped on later repaints (hover,
// exposure) while data, size, scale and colours stay. Only where logical pixels map onto whole device pixels
// (a whole scale, a whole-pixel offset, no rotation); elsewhere the series are drawn directly. Composited
// through the image, edge pixels can differ from direct drawing by a level or two of 255.
struct SeriesLayer {
  QImage image;
  double scale = 0, dotScale = 0;
  std::vector<QColor> colors;

  // p has to be in widget coordinates, as the image is stamped at the origin. paint may run on p
  // itself or on a painter over the image, so it must draw the same on either.
  void draw(QPainter& p, QSizeF size, const std::vector<QColor>& cs, double dots,
            const std::function<void(QPainter&)>& paint) {
    const QTransform dt = p.deviceTransform();
    const double sc = dt.m11();
    const bool aligned = dt.type() <= QTransform::TxScale && dt.m22() == sc && sc >= 1 && sc <= 4 &&
                         sc == std::floor(sc) && dt.dx() == std::floor(dt.dx()) &&
                         dt.dy() == std::floor(dt.dy());
    if (!aligned) {
      paint(p);
      return;
    }
    // The size isn't compared here: the layer sits inside a chart's Geometry, which is replaced
    // when the size it was built for changes, and the image goes with it. A theme change shows up
    // in the colours, and dots carries the device scale the discs are rendered for.
    if (image.isNull() || scale != sc || dotScale != dots || colors != cs) {
      image = QImage(static_cast<int>(std::ceil(size.width() * sc)),
                     static_cast<int>(std::ceil(size.height() * sc)), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(sc);
      image.fill(Qt::transparent);
      QPainter q(&image);
      q.setRenderHint(QPainter::Antialiasing);
      paint(q);
      scale = sc;
      dotScale = dots;
      colors = cs;
    }
    p.drawImage(QPointF(0, 0), image);
  }
};

void labelAt(QPainter& p, const TnTextStyle& s, const QString& text, QPointF at, bool alignRight) {
  const double w = tnTextWidth(s, text);
  const TnLineBox lb = tnLineBox(s);
  const double x = alignRight ? at.x() - w : at.x() - w / 2;
  tnDrawText(p, s, QRectF(x, at.y() - lb.height / 2, w + 1, lb.height), text,
             Qt::AlignLeft | Qt::AlignVCenter, false);
}

// The first row is the heading in its own colour. Both styles have the same size, so the line
// height of first serves all rows. Callers pass textTop as top + 6, half of the 12 pixels added to
// the height, which centres the rows in the box.
void readout(QPainter& p, const TnTokens& t, const QStringList& rows, double x, double top, double chartWidth,
             double textTop) {
  const auto first = t.mono(11, t.ink3), rest = t.mono(11, t.ink);
  double bw = 0, bh = 0;
  for (int i = 0; i < rows.size(); ++i) {
    bw = std::max(bw, tnTextWidth(i == 0 ? first : rest, rows[i]));
    bh += tnLineBox(first).height;
  }
  bw += 16;
  bh += 12;
  const double left = tn::detail::readoutLeft(x, bw, chartWidth);
  p.setPen(QPen(t.line2, 0));
  p.setBrush(t.surface);
  p.drawRoundedRect(QRectF(left, top, bw, bh), 4, 4);
  double y = textTop;
  for (int i = 0; i < rows.size(); ++i) {
    const double lh = tnLineBox(first).height;
    tnDrawText(p, i == 0 ? first : rest, QRectF(left + 8, y, bw - 16, lh), rows[i],
               Qt::AlignLeft | Qt::AlignTop, false);
    y += lh;
  }
}

}  // namespace

// ---- line chart
// ------------------------------------------------------------------------------------------------

TnLineChart::TnLineChart(Props props, QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a mouse button is held.
  setMouseTracking(true);
  setProps(std::move(props));
}

// The series' points, line outlines and area at one size; hover repaints reuse them.
struct TnLineChart::Geometry {
  QSize size;
  struct Series {
    QPainterPath outline;
    std::vector<QPointF> pts;
  };
  std::vector<Series> series;
  QPainterPath area;  // under the first series
  SeriesLayer layer;
};

void TnLineChart::setProps(Props props) {
  props_ = std::move(props);
  // Drops the cached points and the image stored with them; the size check in paintEvent would not
  // notice that the data changed.
  geometry_.reset();
  setFixedHeight(static_cast<int>(props_.height));
  update();
}

void TnLineChart::setHoverForGallery(std::optional<int> h) {
  hover_ = h;
  update();
}

void TnLineChart::mouseMoveEvent(QMouseEvent* e) {
  const auto h = tn::detail::hoverIndex(e->position().x(), static_cast<int>(props_.labels.size()), width());
  // Repaints only when the pointer reaches another label. A position that yields no index leaves
  // the last hover in place until leaveEvent clears it.
  if (h != hover_ && h) {
    hover_ = h;
    update();
  }
}

void TnLineChart::leaveEvent(QEvent*) {
  hover_.reset();
  update();
}

void TnLineChart::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double W = width(), H = height();
  const double top = 8, bottom = H - 22, plotWidth = W - 52;
  std::vector<double> all;
  for (const auto& s : props_.series) all.insert(all.end(), s.values.begin(), s.values.end());
  const auto range = tn::detail::chartRange(all, false);
  // Maps range.bottom to the bottom edge and range.top to 8: at a height of 200 with a range of 0
  // to 10, the value 5 lands at 178 - 170 * 0.5 = 93.
  auto y = [&](double v) {
    return bottom - (bottom - top) * (v - range.bottom) / (range.top - range.bottom);
  };
  const auto axis = t.mono(10.5, t.ink3);
  for (double tk : range.ticks) {
    const double gy = std::round(y(tk));
    p.fillRect(QRectF(44, gy, W - 52, 1), t.grid);
    labelAt(p, axis, props_.format ? props_.format(tk) : tnCompactText(tk), QPointF(38, gy + 0.5), true);
  }
  const int n = static_cast<int>(props_.labels.size());
  if (plotWidth <= 0) return;
  auto x = [&](int k) { return n > 1 ? 44 + plotWidth * k / (n - 1) : 44 + plotWidth / 2; };
  const int every = tn::detail::labelEvery(n, plotWidth, 70);
  for (int k = 0; k < n; k += every) labelAt(p, axis, props_.labels[k], QPointF(x(k), bottom + 12), false);
  // The points depend only on the props and the size, and setProps clears the cache, so hover and
  // theme repaints can reuse them.
  if (!geometry_ || geometry_->size != size()) {
    auto g = std::make_shared<Geometry>();
    g->size = size();
    for (const auto& s : props_.series) {
      const int m = std::min(static_cast<int>(s.values.size()), n);
      std::vector<QPointF> pts;
      for (int j = 0; j < m; ++j) {
        // Non-finite values are skipped, so the line runs straight from the point before a gap to
        // the one after it.
        if (std::isfinite(s.values[j])) pts.emplace_back(x(j), y(s.values[j]));
      }
      if (g->series.empty() && props_.area && !pts.empty()) {
        g->area = QPainterPath(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i) g->area.lineTo(pts[i]);
        g->area.lineTo(x(m - 1), bottom);
        g->area.lineTo(x(0), bottom);
        g->area.closeSubpath();
      }
      // Braced initialisers are evaluated left to right, so the outline is built before pts is
      // moved away. Swapping the two members would stroke an emptied vector.
      g->series.push_back({lineOutline(pts), std::move(pts)});
    }
    geometry_ = std::move(g);
  }
  std::vector<QColor> colors;
  for (size_t si = 0; si < props_.series.size(); ++si)
    colors.push_back(props_.series[si].color.value_or(t.series[si % 4]));
  // The area is filled on each repaint, outside the cached layer and before it, so the lines lie
  // on top.
  if (props_.area && !props_.series.empty() && !geometry_->series[0].pts.empty()) {
    QLinearGradient g(QPointF(0, top), QPointF(0, bottom));
    g.setColorAt(0, TnTokens::alpha(colors[0], 0.18));
    g.setColorAt(1, TnTokens::alpha(colors[0], 0));
    p.fillPath(geometry_->area, g);
  }
  const double dotScale = deviceScale(p);
  auto series = [&](QPainter& q) {
    for (size_t si = 0; si < props_.series.size(); ++si) {
      const auto& geo = geometry_->series[si];
      q.fillPath(geo.outline, colors[si]);
      if (props_.dots) paintDots(q, geo.pts, 2.2, colors[si], dotScale);
    }
  };
  geometry_->layer.draw(p, size(), colors, dotScale, series);
  // hover_ survives setProps and can be set from outside, so it is checked against the current
  // number of labels.
  if (hover_ && *hover_ < n) {
    const int h = *hover_;
    const double hx = x(h);
    p.fillRect(QRectF(std::round(hx), top, 1, bottom - top), t.line2);
    QStringList rows{props_.labels[h]};
    for (size_t si = 0; si < props_.series.size(); ++si) {
      const auto& s = props_.series[si];
      // A series shorter than the labels reads as NaN here. It gets no dot but still a row, so
      // props_.format must cope with NaN.
      const double v = h < static_cast<int>(s.values.size()) ? s.values[h] : std::nan("");
      if (std::isfinite(v)) {
        p.setPen(Qt::NoPen);
        p.setBrush(s.color.value_or(t.series[si % 4]));
        p.drawEllipse(QPointF(hx, y(v)), 3, 3);
      }
      rows << s.name + QStringLiteral("  ") + (props_.format ? props_.format(v) : tnCompactText(v));
    }
    readout(p, t, rows, hx, 8, W, 14);
  }
}

// ---- bar chart
// -------------------------------------------------------------------------------------------------

namespace {
// Device rows per clipped piece of a bar: at about three spans a row (two edge pixels and a run), a piece and
// its margins stay under the raster engine's threshold for threaded fills.
constexpr int kBandRows = 20;
}  // namespace

TnBarChart::TnBarChart(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  setFixedHeight(static_cast<int>(props_.height));
}

void TnBarChart::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  if (props_.values.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double W = width(), H = height();
  const double top = 8, bottom = H - 22, plotWidth = W - 52;
  if (plotWidth <= 0) return;
  // With the bar flag set, zero is part of the range, so y(0) lies inside the plot and bars can
  // grow up or down from it.
  const auto range = tn::detail::chartRange(props_.values, true);
  auto y = [&](double v) {
    return bottom - (bottom - top) * (v - range.bottom) / (range.top - range.bottom);
  };
  const auto axis = t.mono(10.5, t.ink3);
  for (double tk : range.ticks) {
    const double gy = std::round(y(tk));
    p.fillRect(QRectF(44, gy, W - 52, 1.0 / std::max(1.0, devicePixelRatioF())), tk == 0 ? t.line2 : t.grid);
    labelAt(p, axis, props_.format ? props_.format(tk) : tnCompactText(tk), QPointF(38, gy + 0.5), true);
  }
  const int count = static_cast<int>(props_.values.size());
  const double slot = plotWidth / count;
  const int every = tn::detail::labelEvery(count, plotWidth, 60);
  const double y0 = y(0);
  p.setPen(Qt::NoPen);
  // The raster engine hands a fill of more than about a hundred spans to its thread pool, and the hand-off
  // costs far more than filling a thin bar. So a tall bar is drawn whole several times, each time under a
  // clip of a few device rows: every fill stays small and runs inline. The cuts lie on whole device rows
  // inside the bar, a few rows from its ends, where every pixel is covered in full, so the pieces give each
  // pixel the coverage the whole bar gives it. Cuts need device rows that are exact in logical coordinates (a
  // scale of 1, 2 or 4 and a whole-pixel offset); at other scales each bar is drawn in one piece.
  const QTransform dt = p.deviceTransform();
  const double sc = dt.m11(), dy = dt.dy();
  const bool cuts = dt.type() <= QTransform::TxScale && dt.m22() == sc && (sc == 1 || sc == 2 || sc == 4) &&
                    dy == std::floor(dy);
  for (int j = 0; j < count; ++j) {
    const double v = props_.values[j];
    if (!std::isfinite(v)) continue;
    const bool stressed = !props_.highlight || *props_.highlight == j;
    // A gap of 18 percent of the slot on both sides leaves 64 percent for the bar: 8 bars on 400
    // pixels have 50 pixel slots and 32 pixel bars.
    const double x0 = 44 + slot * j + 0.18 * slot, x1 = 44 + slot * (j + 1) - 0.18 * slot;
    const QRectF bar(QPointF(x0, std::min(y0, y(v))), QPointF(x1, std::max(y0, y(v))));
    p.setBrush(TnTokens::alpha(v >= 0 ? t.accent : t.bad, stressed ? 0.9 : 0.5));
    // A 1.5 radius shows only on bars wider than its two corners; narrower ones are plain rectangles.
    const bool round = bar.width() >= 4 && bar.height() >= 3;
    auto draw = [&] {
      if (round)
        p.drawRoundedRect(bar, 1.5, 1.5);
      else
        p.drawRect(bar);
    };
    const double first = std::floor(bar.top() * sc + dy) + 3, last = std::ceil(bar.bottom() * sc + dy) - 3;
    if (!cuts || last - first < kBandRows) {
      draw();
      continue;
    }
    double from = -1e6;
    // Each turn clips from the previous cut to the next, and the last piece runs to 1e6, which
    // ends the loop. At a scale of 1 and no offset, a bar from 20 to 100 has first = 23 and last =
    // 97, so it is cut at 23, 43, 63 and 83 and drawn in five pieces.
    for (double row = first; from < 1e6; row += kBandRows) {
      const double to = row < last ? (row - dy) / sc : 1e6;
      // Each clip intersects the current one, so it has to be undone before the next band, which
      // would otherwise come out empty.
      p.save();
      p.setClipRect(QRectF(0, from, W, to - from), Qt::IntersectClip);
      draw();
      p.restore();
      from = to;
    }
  }
  for (int j = 0; j < count; ++j) {
    if (j % every == 0 && j < props_.labels.size()) {
      const double lw = tnTextWidth(axis, props_.labels[j]);
      tnDrawText(p, axis, QRectF(44 + slot * (j + 0.5) - lw / 2, bottom + 6, lw + 1, tnLineBox(axis).height),
                 props_.labels[j], Qt::AlignLeft | Qt::AlignTop, false);
    }
  }
}

// ---- meters
// ----------------------------------------------------------------------------------------------------

namespace {
void paintMeter(QPainter& p, const TnTokens& t, QRectF r, double fraction, double radius) {
  const auto f = tn::detail::meterFill(fraction);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(r, radius, radius);
  p.fillPath(clip, t.raisedBg);
  const QColor c = f.color == 2 ? t.bad : (f.color == 1 ? t.warn : t.accent);
  // Cutting the fill with the rounded outline keeps its left end curved even when the fraction is
  // small.
  QPainterPath fill;
  fill.addRect(QRectF(r.left(), r.top(), r.width() * f.fraction, r.height()));
  p.fillPath(clip.intersected(fill), c);
  p.restore();
}
}  // namespace

TnMeter::TnMeter(double fraction, double height, QWidget* parent)
    : QWidget(parent), fraction_(fraction), height_(height) {
  setFixedHeight(static_cast<int>(std::ceil(height)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TnMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintMeter(p, TnTokens::of(this), QRectF(0, 0, width(), height_), fraction_, height_ / 2);
}

// ---- metric strip
// ----------------------------------------------------------------------------------------------

namespace {
class MetricCell : public QWidget {
 public:
  MetricCell(QWidget* parent, TnMetric m, bool large) : QWidget(parent), m_(std::move(m)), large_(large) {
    if (m_.tooltip) setToolTip(*m_.tooltip);
  }
  // The widest of the three texts, with the cell's padding. The strip asks on every layout question and the
  // answer never changes: the texts are fixed and text sizes do not depend on the token set.
  double naturalWidth() const {
    // A negative width means not measured yet. The label is measured in upper case because it is
    // painted that way. Large cells add 14 on both sides and 2 more, so an 80 wide text needs 110.
    if (naturalWidth_ < 0) {
      const TnTokens& t = TnTokens::of(this);
      double w = std::max(tnTextWidth(labelS(t), tnAsciiUpper(m_.label)), tnTextWidth(valueS(t), m_.value));
      if (m_.sub) w = std::max(w, tnTextWidth(subS(t), *m_.sub));
      naturalWidth_ = w + 2 * (large_ ? 14 : 10) + 2;
    }
    return naturalWidth_;
  }
  // Uses the same paddings and gaps that paintEvent steps through, so a change to one of them has
  // to be made in both. Large cells are at least 104 high.
  double naturalHeight() const {
    const TnTokens& t = TnTokens::of(this);
    double h = (large_ ? 20 : 12) + labelS(t).size * 1.0 + (large_ ? 8 : 5) + valueS(t).size * 1.1;
    if (m_.sub) h += (large_ ? 6 : 3) + subS(t).size * subS(t).height * (large_ ? 2 : 1);
    return large_ ? std::max(104.0, h) : h;
  }
  // Set by the strip's resizeEvent from the cell's place in the grid, since a cell can't tell on
  // its own where separators belong.
  bool left = false, topLine = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    if (left) p.fillRect(QRectF(0, 0, 1, height()), t.line);
    if (topLine) p.fillRect(QRectF(0, 0, width(), 1), t.line);
    const double px = large_ ? 14 : 10, py = large_ ? 10 : 6;
    double y = py + 1;
    const auto ls = labelS(t);
    tnDrawText(p, ls, QRectF(px + 1, y, width() - 2 * px - 1, ls.size), tnAsciiUpper(m_.label),
               Qt::AlignLeft | Qt::AlignVCenter);
    y += ls.size + (large_ ? 8 : 5);
    const auto vs = valueS(t);
    tnDrawText(p, vs, QRectF(px + 1, y, width() - 2 * px - 1, vs.size * 1.1), m_.value,
               Qt::AlignLeft | Qt::AlignVCenter);
    y += vs.size * 1.1;
    if (m_.sub) {
      y += large_ ? 6 : 3;
      const auto ss = subS(t);
      tnDrawText(p, ss, QRectF(px + 1, y, width() - 2 * px - 1, ss.size * ss.height), *m_.sub,
                 Qt::AlignLeft | Qt::AlignVCenter);
    }
  }

 private:
  // The three style helpers serve both measuring and painting, which keeps the natural sizes in
  // step with the drawn text.
  TnTextStyle labelS(const TnTokens& t) const {
    return t.text(large_ ? 11 : 9.5, {.color = t.ink3, .height = 1.0, .spacing = 0.7, .w = 600});
  }
  TnTextStyle valueS(const TnTokens& t) const {
    return t.mono(large_ ? 24 : 13.5, m_.color.value_or(t.ink), 1.1, 500);
  }
  TnTextStyle subS(const TnTokens& t) const {
    return large_ ? t.text(11.5, {.color = t.ink3, .height = 1.3})
                  : t.text(10.5, {.color = t.ink3, .height = 1.0});
  }
  TnMetric m_;
  bool large_;
  mutable double naturalWidth_ = -1;
};
}  // namespace

TnMetricStrip::TnMetricStrip(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  // The figures are painted: readers (and tests) find them here, "label: value (sub)" strip-wide.
  QStringList shown;
  for (const auto& m : props_.metrics) {
    cells_.push_back(new MetricCell(this, m, props_.large));
    shown << m.label + QStringLiteral(": ") + m.value +
                 (m.sub ? QStringLiteral(" (") + *m.sub + QStringLiteral(")") : QString());
  }
  setAccessibleDescription(shown.join(QStringLiteral("; ")));
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

tn::detail::MetricLayout TnMetricStrip::layoutFor(double w) const {
  std::vector<double> needs;
  // cells_ is filled with MetricCell objects in the constructor, which is what makes the casts
  // here and below valid.
  for (auto* c : cells_) needs.push_back(static_cast<MetricCell*>(c)->naturalWidth());
  return tn::detail::metricLayout(w, props_.cellWidth, needs, props_.large);
}

int TnMetricStrip::heightForWidth(int w) const {
  const int n = static_cast<int>(cells_.size());
  if (n == 0) return 2 + 24;
  const auto plan = layoutFor(w);
  // Rounds up: 7 cells in 3 columns take 3 rows. All rows get the height of the tallest cell, and
  // the final 2 is the border.
  const int rows = (n + plan.cols - 1) / plan.cols;
  double ch = 0;
  for (auto* c : cells_) ch = std::max(ch, static_cast<MetricCell*>(c)->naturalHeight());
  return static_cast<int>(std::ceil(rows * ch)) + 2;
}

void TnMetricStrip::resizeEvent(QResizeEvent*) {
  const int n = static_cast<int>(cells_.size());
  const auto plan = layoutFor(width());
  double ch = 0;
  for (auto* c : cells_) ch = std::max(ch, static_cast<MetricCell*>(c)->naturalHeight());
  for (int i = 0; i < n; ++i) {
    auto* c = static_cast<MetricCell*>(cells_[i]);
    // Cell 5 in 3 columns sits in row 1, column 2, so it gets a line on its left and one on top.
    c->left = i % plan.cols != 0;
    c->topLine = i >= plan.cols;
    const auto [x, cw] = plan.cells[static_cast<std::size_t>(i)];
    c->setGeometry(QRectF(1 + x, 1 + (i / plan.cols) * std::ceil(ch), cw, std::ceil(ch)).toRect());
  }
  const int h = heightForWidth(width());
  // setFixedHeight can bring on another resize at the same width; the comparison lets that one end
  // here.
  if (height() != h) setFixedHeight(h);
}

void TnMetricStrip::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int n = static_cast<int>(cells_.size());
  // Column widths are rounded down, so a row can be narrower than the widget, and the frame
  // follows the cells: at a width of 304, three columns take 100 each and the frame is 302 wide.
  const double w = n == 0 ? width() : layoutFor(width()).rowWidth + 2;
  QPainterPath outer;
  outer.addRoundedRect(QRectF(0, 0, w, height()), 3, 3);
  QPainterPath inner;
  inner.addRoundedRect(QRectF(1, 1, w - 2, height() - 2), 2, 2);
  p.fillPath(outer, t.line);
  p.fillPath(inner, t.fieldBg);
}

// ---- KPI strip
// -------------------------------------------------------------------------------------------------

TnKpiStrip::TnKpiStrip(std::vector<TnKpi> kpis, QWidget* parent) : QWidget(parent), kpis_(std::move(kpis)) {
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

// Mirrors the steps of paintEvent: 9 above and below, 10.5 for the label, a gap of 6 and 20.4 for
// the value make 54.9. A meter adds 11 and a sub text 19.95, so a cell with both is 85.85 high.
double TnKpiStrip::cellHeight(const TnKpi& k) const {
  double h = 9 + 10.5 + 6 + 17 * 1.2 + 9;
  if (k.fraction) h += 7 + 4;
  if (k.sub) h += 4 + 11 * 1.45;
  return h;
}

int TnKpiStrip::heightForWidth(int w) const {
  const int n = static_cast<int>(kpis_.size());
  if (n == 0) return 2;
  const int per = tn::detail::kpiPerRow(w, n);
  double h = 0;
  for (int r = 0; r * per < n; ++r) {
    double rh = 0;
    for (int i = r * per; i < std::min(n, (r + 1) * per); ++i) rh = std::max(rh, cellHeight(kpis_[i]));
    // Each row is as high as its tallest cell, plus one pixel of divider from the second row on.
    // Two plain rows and the border give 55 + 1 + 55 + 2 = 113.
    h += std::ceil(rh) + (r > 0 ? 1 : 0);
  }
  return static_cast<int>(h) + 2;
}

void TnKpiStrip::resizeEvent(QResizeEvent*) {
  const int h = heightForWidth(width());
  if (height() != h) setFixedHeight(h);
}

void TnKpiStrip::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  paintOutlinedCard(p, QRectF(rect()), t.line, t.surface);
  const int n = static_cast<int>(kpis_.size());
  if (n == 0) return;
  const int per = tn::detail::kpiPerRow(width(), n);
  const double cw = (width() - 2.0) / per;
  double y = 1;
  for (int r = 0; r * per < n; ++r) {
    double rh = 0;
    for (int i = r * per; i < std::min(n, (r + 1) * per); ++i) rh = std::max(rh, cellHeight(kpis_[i]));
    // Rounded as in heightForWidth; otherwise the rows would drift away from the widget's height.
    rh = std::ceil(rh);
    if (r > 0) {
      p.fillRect(QRectF(1, y, width() - 2, 1), t.line);
      y += 1;
    }
    for (int c = 0; c < per; ++c) {
      const double x = 1 + c * cw;
      if (c > 0) p.fillRect(QRectF(x, y, 1, rh), t.line);
      const int i = r * per + c;
      // Skipping only after the divider is drawn means empty places in the last row still show
      // their column lines.
      if (i >= n) continue;
      const TnKpi& k = kpis_[i];
      double cy = y + 9;
      const double tx = x + 12 + (c > 0 ? 1 : 0), tw = cw - 24 - (c > 0 ? 1 : 0);
      tnDrawText(p, t.eyebrow(), QRectF(tx, cy, tw, 10.5), tnAsciiUpper(k.label));
      cy += 10.5 + 6;
      auto ks = t.kpi();
      if (k.color) ks.color = *k.color;
      tnDrawText(p, ks, QRectF(tx, cy, tw, 17 * 1.2), k.value);
      cy += 17 * 1.2;
      if (k.fraction) {
        cy += 7;
        paintMeter(p, t, QRectF(tx, cy, tw, 4), *k.fraction, 2);
        cy += 4;
      }
      if (k.sub) {
        cy += 4;
        tnDrawText(p, t.text(11, {.color = t.ink3}), QRectF(tx, cy, tw, 11 * 1.45), *k.sub);
      }
    }
    y += rh;
  }
}

// ---- XY chart
// --------------------------------------------------------------------------------------------------

TnXYChart::TnXYChart(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  setMouseTracking(true);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setMinimumHeight(static_cast<int>(props_.height));
}

int TnXYChart::heightForWidth(int w) const {
  const TnTokens& t = TnTokens::of(this);
  const double axisTitle = props_.xLabel ? tnLineBox(t.text(11)).height : 0;
  return static_cast<int>(std::ceil(legendHeight(w) + props_.height + axisTitle));
}

// Follows the same wrapping as the legend loop in paintEvent: 10 for the swatch, a gap of 6, and
// 14 between entries. At a width of 200, entries 90 wide start at 0 and 104; the third would end
// at 298, so it opens a second row. The first entry of a row never wraps, however long it is.
double TnXYChart::legendHeight(double width) const {
  if (props_.series.size() < 2) return 0;
  const TnTokens& t = TnTokens::of(this);
  const auto s = t.text(11.5, {.color = t.ink3});
  const double lh = tnLineBox(s).height;
  double x = 0, rows = 1;
  for (const auto& se : props_.series) {
    const double w = 10 + 6 + tnTextWidth(s, se.name);
    if (x > 0 && x + w > width) {
      rows += 1;
      x = 0;
    }
    x += w + 14;
  }
  return rows * lh + (rows - 1) * 4 + 6;
}

void TnXYChart::resizeEvent(QResizeEvent*) {
  const int h = heightForWidth(width());
  if (minimumHeight() != h) setMinimumHeight(h);
}

void TnXYChart::setHoverForGallery(std::optional<QPointF> h) {
  hover_ = h;
  update();
}

void TnXYChart::mouseMoveEvent(QMouseEvent* e) {
  const double lh = legendHeight(width());
  // The stored position is relative to the plot area below the legend, the same coordinates
  // paintEvent uses after its translate. setHoverForGallery expects them too.
  const QPointF p = e->position() - QPointF(0, lh);
  if (p.y() >= 0 && p.y() <= props_.height)
    hover_ = p;
  else
    hover_.reset();
  update();
}

void TnXYChart::leaveEvent(QEvent*) {
  hover_.reset();
  update();
}

QString TnXYChart::fx(double x) const {
  if (props_.xFormat) {
    if (auto s = props_.xFormat(x)) return *s;
  }
  return QString::fromStdString(props_.time ? tn::detail::fmtTime(x) : tn::tnAxisNum(x));
}

// The series' points and line outlines at one width; hover repaints reuse them.
struct TnXYChart::Geometry {
  // The width is enough as a key because the plot is drawn props_.height high, however tall the
  // widget is.
  double width;
  struct Series {
    QPainterPath outline;
    std::vector<QPointF> pts;
  };
  std::vector<Series> series;
  SeriesLayer layer;
};

void TnXYChart::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double W = width();
  const double lh = legendHeight(W);
  if (props_.series.size() >= 2) {
    const auto s = t.text(11.5, {.color = t.ink3});
    const double rowH = tnLineBox(s).height;
    double x = 0, y = 0;
    for (size_t i = 0; i < props_.series.size(); ++i) {
      const double w = 10 + 6 + tnTextWidth(s, props_.series[i].name);
      if (x > 0 && x + w > W) {
        x = 0;
        y += rowH + 4;
      }
      p.fillRect(QRectF(x, y + (rowH - 3) / 2, 10, 3), props_.series[i].color.value_or(t.series[i % 4]));
      tnDrawText(p, s, QRectF(x + 16, y, w - 16 + 1, rowH), props_.series[i].name,
                 Qt::AlignLeft | Qt::AlignVCenter, false);
      x += w + 14;
    }
  }
  if (props_.xLabel) {
    tnDrawText(p, t.text(11, {.color = t.ink3}),
               QRectF(0, lh + props_.height, W, tnLineBox(t.text(11)).height), *props_.xLabel,
               Qt::AlignHCenter | Qt::AlignVCenter, false);
  }
  // The legend and axis title are placed from the widget's top; from here on y = 0 is the top of
  // the plot area.
  p.translate(0, lh);
  const double H = props_.height;
  const double bottom = H - 20, plotWidth = W - 62;
  std::vector<QPointF> all;
  for (const auto& s : props_.series)
    for (const QPointF& pt : s.points)
      if (std::isfinite(pt.x()) && std::isfinite(pt.y())) all.push_back(pt);
  const auto r = tn::detail::xyRange(all);
  if (!r || plotWidth <= 0) return;
  auto X = [&](double v) { return 52 + plotWidth * (v - r->xmin) / (r->xmax - r->xmin); };
  auto Y = [&](double v) { return bottom - (bottom - 6) * (v - r->ymin) / (r->ymax - r->ymin); };
  auto yText = [&](double v) {
    if (props_.yFormat) return props_.yFormat(v);
    return QString::fromStdString(props_.percent ? tn::tnPercentText(v) : tn::tnAxisNum(v));
  };
  const auto axis = t.mono(10.5, t.ink3);
  const double hair = 1.0 / std::max(1.0, devicePixelRatioF());
  for (double tk : tn::detail::ticks(4, r->ymin, r->ymax)) {
    const double gy = std::round(Y(tk));
    p.fillRect(QRectF(52, gy, W - 62, hair), tk == 0 ? t.line2 : t.grid);
    labelAt(p, axis, yText(tk), QPointF(46, gy + 0.5), true);
  }
  std::vector<double> xt;
  if (props_.time) {
    // Five parts where they fit; a narrow chart takes fewer so its date texts never run into each other.
    const int parts = std::clamp(static_cast<int>(std::isfinite(plotWidth) ? plotWidth / 90 : 5), 1, 5);
    for (int i = 0; i <= parts; ++i) xt.push_back(r->xmin + (r->xmax - r->xmin) * i / parts);
  } else {
    const auto cnt = tn::tnCheckedInt(std::floor(plotWidth / 90), 0, 1000);
    xt = tn::detail::ticks(std::max(static_cast<int>(cnt.value_or(2)), 2), r->xmin, r->xmax);
  }
  // Labels kept inside the chart are pushed inwards at both ends; one that would then run into the label
  // before it (long texts, such as a date with its time) is left out rather than drawn over it.
  double lastEnd = -1e9;
  for (double tk : xt) {
    const QString s = fx(tk);
    const double lw = tnTextWidth(axis, s);
    double left = X(tk) - lw / 2;
    const double maxLeft = (W - 10) - lw;
    // std::clamp needs its lower bound at or below the upper one, so a text too wide for the chart
    // is pinned at 42 instead.
    left = maxLeft < 42 ? 42 : std::clamp(left, 42.0, maxLeft);
    if (left < lastEnd + 8) continue;
    lastEnd = left + lw;
    tnDrawText(p, axis, QRectF(left, bottom + 5, lw + 1, tnLineBox(axis).height), s,
               Qt::AlignLeft | Qt::AlignTop, false);
  }
  if (!geometry_ || geometry_->width != W) {
    auto g = std::make_shared<Geometry>();
    g->width = W;
    for (const auto& s : props_.series) {
      std::vector<QPointF> pts;
      for (const QPointF& pt : s.points)
        if (std::isfinite(pt.x()) && std::isfinite(pt.y())) pts.emplace_back(X(pt.x()), Y(pt.y()));
      g->series.push_back({s.line ? lineOutline(pts, s.width) : QPainterPath(), std::move(pts)});
    }
    geometry_ = std::move(g);
  }
  std::vector<QColor> colors;
  for (size_t si = 0; si < props_.series.size(); ++si)
    colors.push_back(props_.series[si].color.value_or(t.series[si % 4]));
  const double dotScale = deviceScale(p);
  auto series = [&](QPainter& q) {
    for (size_t si = 0; si < props_.series.size(); ++si) {
      const auto& s = props_.series[si];
      const auto& geo = geometry_->series[si];
      const QColor c = colors[si];
      if (s.line && geo.pts.size() >= 2) q.fillPath(geo.outline, c);
      // Dots are left out only for a line that doesn't ask for them. A series without a line gets
      // larger, slightly transparent discs, so overlapping ones show through.
      if (!(s.line && !s.dots))
        paintDots(q, geo.pts, s.line ? 2.2 : 2.8, s.line ? c : TnTokens::alpha(c, 0.85), dotScale);
    }
  };
  // The layer spans the widget from its top, legend included, so that it lies on whole device pixels.
  p.save();
  p.translate(0, -lh);
  geometry_->layer.draw(p, QSizeF(W, lh + H), colors, dotScale, [&](QPainter& q) {
    // When the layer draws directly, q is p itself, so this shift stays on the chart's painter
    // until the restore after the call undoes it.
    q.translate(0, lh);
    series(q);
  });
  p.restore();
  if (hover_ && hover_->x() >= 52 && hover_->x() <= W - 10 && hover_->y() >= 6 && hover_->y() <= bottom) {
    const double xv = r->xmin + (hover_->x() - 52) / plotWidth * (r->xmax - r->xmin);
    p.fillRect(QRectF(std::round(hover_->x()), 6, hair, bottom - 6), t.line2);
    QStringList rows{fx(xv)};
    for (size_t si = 0; si < props_.series.size(); ++si) {
      std::vector<QPointF> pts;
      for (const QPointF& pt : props_.series[si].points)
        if (std::isfinite(pt.x()) && std::isfinite(pt.y())) pts.push_back(pt);
      // Each series is searched for its own nearest point, so its dot can lie beside the crosshair
      // rather than on it. A series with no finite points gives -1 and gets no row.
      const int k = tn::detail::nearestByX(pts, xv);
      if (k < 0) continue;
      p.setPen(Qt::NoPen);
      p.setBrush(colors[si]);
      p.drawEllipse(QPointF(X(pts[k].x()), Y(pts[k].y())), 3.2, 3.2);
      rows << props_.series[si].name + QStringLiteral("  ") + yText(pts[k].y());
    }
    readout(p, t, rows, hover_->x(), 6, W, 12);
  }
}
