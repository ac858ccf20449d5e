/*
 * Turns number series into a time line chart and a bar chart. LineChart converts its series and
 * passes them to the design system's chart with two label functions. The bar chart is split in
 * two: barLayout works out the positions in pixels without painting, and the widget calls it in
 * each paint with its current size, then draws the result.
 */
#include "desktop/app/desk_charts.h"

#include <QDateTime>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "tn_core/format.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/format.h"
#include "tn_design_system/tokens.h"

namespace tn::desk {

QString lineChartValue(double v, bool percent) {
  if (percent) return QString::fromStdString(tnFixed(v * 100, 1) + "%");
  if (v == 0) return QStringLiteral("0");
  const double a = std::fabs(v);
  if (a >= 1e4 || a < 0.001) return QString::fromStdString(tnExp(v, 1));
  const int before = a >= 1 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 0;
  int decimals = std::max(0, 4 - before);
  // Below 1 the leading zeros after the point do not count as significant: 0.0123 has a floored
  // log10 of -2, so it gets 5 decimals, "0.01230", and the loop below cuts it to "0.0123".
  if (a < 1) decimals = 4 - 1 - static_cast<int>(std::floor(std::log10(a)));
  std::string s = tnFixed(v, std::min(decimals, 12));
  // Only text with a point is trimmed, otherwise "1200" would lose its zeros and read "12".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return QString::fromStdString(s);
}

QString lineChartTime(double ms) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms))).toLocalTime().toString(QStringLiteral("MMM d HH:mm"));
}

QWidget* LineChart(std::vector<Series> series, bool percent, double height) {
  TnXYChart::Props p;
  for (const Series& s : series) {
    TnXYSeries xy;
    xy.name = s.name;
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) xy.points.emplace_back(s.x[i], s.y[i]);
    xy.dots = s.dots;
    xy.color = s.colour;
    xy.width = s.width;
    p.series.push_back(std::move(xy));
  }
  p.height = height;
  p.percent = percent;
  p.time = true;
  p.xFormat = [](double ms) -> std::optional<QString> { return lineChartTime(ms); };
  p.yFormat = [percent](double v) { return lineChartValue(v, percent); };
  return new TnXYChart(std::move(p));
}

BarLayout barLayout(const std::vector<double>& x, const std::vector<double>& values, double width, double height,
                    std::optional<double> marker) {
  BarLayout out;
  std::vector<std::pair<double, double>> pts;
  for (std::size_t i = 0; i < std::min(x.size(), values.size()); ++i)
    if (std::isfinite(x[i]) && std::isfinite(values[i])) pts.push_back({x[i], values[i]});
  if (pts.empty() || width <= 0 || height <= 0) return out;
  std::sort(pts.begin(), pts.end());
  double xlo = pts.front().first, xhi = pts.back().first;
  double gap = 0;
  // The smallest distance between two different x sets the bar width. For x of 1, 2 and 4 in 400
  // pixels the gap is 1, the range becomes 0.5 to 4.5, a bar is 80 pixels wide, and the first one
  // runs from 10 to 90.
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double d = pts[i].first - pts[i - 1].first;
    if (d > 0 && (gap == 0 || d < gap)) gap = d;
  }
  if (gap == 0) gap = 1;  // a single bar, or all at one x
  xlo -= gap / 2;
  xhi += gap / 2;
  // Both ends start at 0, so the zero line is in the range and bars can grow from it.
  double ylo = 0, yhi = 0;
  for (const auto& [px, v] : pts) {
    ylo = std::min(ylo, v);
    yhi = std::max(yhi, v);
  }
  // Values that are all 0 would make the height of the range 0 and Y divide by it.
  if (ylo == yhi) yhi = ylo + 1;
  auto X = [&](double v) { return (v - xlo) / (xhi - xlo) * width; };
  auto Y = [&](double v) { return height - (v - ylo) / (yhi - ylo) * height; };
  const double barW = std::max(1.0, 0.8 * gap / (xhi - xlo) * width);
  for (const auto& [px, v] : pts) {
    // A negative bar hangs from the zero line: with a range of -2 to 3 and a height of 100, the
    // value -2 spans 60 to 100.
    const double top = Y(std::max(v, 0.0)), bottom = Y(std::min(v, 0.0));
    out.bars.push_back({QRectF(X(px) - barW / 2, top, barW, std::max(bottom - top, 0.0)), v < 0});
  }
  for (double t : tn::detail::ticks(8, xlo, xhi))
    out.xTicks.push_back({X(t), QString::fromStdString(tnFixed(t, 0))});
  for (double t : tn::detail::ticks(ylo, yhi)) out.yTicks.push_back({Y(t), t});
  if (marker && std::isfinite(*marker)) out.markerX = X(*marker);
  return out;
}

namespace {

class BarChartView : public QWidget {
 public:
  BarChartView(std::vector<double> x, std::vector<double> v, double height, std::optional<double> marker)
      : x_(std::move(x)), v_(std::move(v)), marker_(marker) {
    setFixedHeight(static_cast<int>(height));
    setMinimumWidth(120);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TnTokens& t = TnTokens::of(this);
    // Room for the value labels on the left and the x labels below; after the translate the plot
    // starts at 0, 0 and the value labels sit at negative x.
    const double left = 44, bottom = 18;
    const double w = width() - left - 6, h = height() - bottom - 4;
    const BarLayout l = barLayout(x_, v_, w, h, marker_);
    const auto axis = t.mono(10, t.ink3);
    p.translate(left, 4);
    for (const auto& [y, value] : l.yTicks) {
      p.fillRect(QRectF(0, std::round(y), w, 1), t.grid);
      tnDrawText(p, axis, QRectF(-left, y - 7, left - 6, 14), QString::fromStdString(tn::tnAxisNum(value)),
                 Qt::AlignRight | Qt::AlignVCenter, false);
    }
    for (const auto& b : l.bars) p.fillRect(b.rect, b.negative ? t.bad : t.accent);
    for (const auto& [x, label] : l.xTicks)
      tnDrawText(p, axis, QRectF(x - 30, h + 3, 60, 14), label, Qt::AlignHCenter | Qt::AlignTop, false);
    if (l.markerX) p.fillRect(QRectF(*l.markerX - 0.5, 0, 1, h), t.ink2);
  }

 private:
  std::vector<double> x_, v_;
  std::optional<double> marker_;
};

}  // namespace

QWidget* BarChart(std::vector<double> x, std::vector<double> values, double height, std::optional<double> marker) {
  return new BarChartView(std::move(x), std::move(values), height, marker);
}

}  // namespace tn::desk
