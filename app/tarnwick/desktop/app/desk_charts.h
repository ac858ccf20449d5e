// The desk's two small charts: LineChart over the design system's XY chart (time on x, the desk's value
// labels on y) and BarChart, one bar per numeric x. The label rules and the bar layout are pure functions.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace tn::desk {

struct Series {
  QString name;
  std::vector<double> x, y;
  std::optional<QColor> colour;
  double width = 1.6;
  bool dots = false;
};

// 0 → "0"; |v| ≥ 1e4 or below 0.001 → one-decimal exponent form; else four significant digits without
// trailing zeros; with percent, v × 100 to one decimal and "%".
QString lineChartValue(double v, bool percent);
// Local time "MMM d HH:mm" of milliseconds since the epoch.
QString lineChartTime(double ms);
QWidget* LineChart(std::vector<Series> series, bool percent = false, double height = 200);

struct BarLayout {
  struct Bar {
    QRectF rect;
    bool negative;
  };
  std::vector<Bar> bars;
  std::vector<std::pair<double, QString>> xTicks;  // position, label
  std::vector<std::pair<double, double>> yTicks;   // position, value
  std::optional<double> markerX;
};
// The bars in a plot of the given size (pixels, origin top left); non-finite values and x are left out.
BarLayout barLayout(const std::vector<double>& x, const std::vector<double>& values, double width, double height,
                    std::optional<double> marker);
QWidget* BarChart(std::vector<double> x, std::vector<double> values, double height = 160,
                  std::optional<double> marker = {});

}  // namespace tn::desk
