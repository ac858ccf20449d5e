// The value-against-value plot's paint scratch and its series kinds: lines (curves, scatter points, areas),
// bars and heat maps.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tn_charts/frame.h"
#include "tn_charts/scales.h"
#include "tn_charts/theme.h"

class QPainter;

using TnPlotFormat = std::function<QString(double)>;

struct TnPlotRow {
  QString label, value;
  std::optional<QColor> color;
};

struct TnPlotMark {
  double value;
  QString label;
  QColor color;
  bool dashed = false, vertical = false, labelTop = true;
  double width = 1.0;
};

using TnRowsAt = std::function<std::vector<TnPlotRow>(double x, std::optional<double> y)>;

namespace tn::detail {
// "—" for non-finite values, "0" near zero, compact from 1e4, else fixed decimals by magnitude.
QString defFmt(double v);
// The x axis is a price scale on its side: pixel offset from the plot left, and back.
inline double xp(const TnPriceScale& s, double v) {
  return s.height - s.yOf(v);
}
inline double xv(const TnPriceScale& s, double p) {
  return s.valueAt(s.height - p);
}
// Index of the value nearest to x in ascending a (ties to the lower index); −1 when a is empty.
int64_t nearest(const std::vector<double>& a, double x);
// A caller's format, or "—" when it throws (logged); an empty format is defFmt.
QString format(const TnPlotFormat& f, double v);
// Dashes along a polyline: 4 px pieces starting at every multiple of 8 px of its length, the last cut at its
// end.
void dashContour(const std::vector<QPointF>& pts, QPainterPath& out);
}  // namespace tn::detail

// The text styles of one plot theme, made once (new style handles per paint would never hit the text cache).
struct TnPlotStyles {
  explicit TnPlotStyles(const TnChartTheme& t);
  TnChartTextStyle tick, xTitle, yTitle, tag, legend, tipTitle, tipLabel, cellWhite, cellMuted;
  const TnChartTextStyle& rowValue(QColor c);
  const TnChartTextStyle& markLabel(QColor c, bool vertical);

 private:
  const TnChartTheme* theme_;
  std::unordered_map<uint32_t, TnChartTextStyle> values_, vMarks_, hMarks_;
};

// What a series sees of the plot while it paints.
class TnPlotFrame {
 public:
  TnPlotFrame(const TnChartTheme& theme, tn::TextCache& cache)
      : theme(&theme), cache(&cache), styles(theme) {}
  TnPlotFrame(const TnPlotFrame&) = delete;
  TnPlotFrame& operator=(const TnPlotFrame&) = delete;

  const TnChartTheme* theme;
  tn::TextCache* cache;
  QPainter* canvas = nullptr;
  QRectF plot;
  const TnPriceScale* xs = nullptr;
  const TnPriceScale* ys = nullptr;
  double dpr = 2.0;  // until the first base paint
  tn::RectBatch rects;
  QPainterPath linePath, areaPath;
  TnPlotStyles styles;

  double x(double v) const { return plot.left() + tn::detail::xp(*xs, v); }
  double y(double v) const { return plot.top() + ys->yOf(v); }
  double snap(double v) const { return tn::detail::roundHalfAway(v * dpr) / dpr; }
};

class TnPlotSeries {
 public:
  enum class Kind { line, bars, heatmap, other };
  virtual ~TnPlotSeries() = default;

  QString label;
  std::optional<QColor> color;
  int colorIndex = 0;
  TnPlotFormat yAxisFormat;

  virtual Kind kind() const { return Kind::other; }
  virtual void paint(TnPlotFrame& f) const = 0;
  // (x low, x high, y low, y high); any may be non-finite.
  virtual std::array<double, 4> bounds() const = 0;
  virtual double valueAt(double x) const = 0;
  virtual const std::vector<double>& snapXs() const = 0;
  void rows(const TnPlotFrame& f, const TnPlotFormat& plotY, std::vector<TnPlotRow>& out, double x) const;
  QColor colorOf(const TnPlotFrame& f) const;
};

struct TnPlotLineOptions {
  bool area = false;
  std::optional<QColor> color = {};
  bool dashed = false, dots = false, dotsOnly = false;
  double width = 1.6;
  TnPlotFormat yAxisFormat = {};
};

struct TnPlotBarsOptions {
  std::function<QColor(int index, double value)> colorAt = {};
  double offset = 0;
  TnPlotFormat yAxisFormat = {};
};

class TnPlotLine : public TnPlotSeries {
 public:
  using Options = TnPlotLineOptions;
  // Throws std::invalid_argument when xs and ys differ in length.
  TnPlotLine(std::vector<double> xs, std::vector<double> ys, QString label, Options o = {});
  Kind kind() const override { return Kind::line; }
  void paint(TnPlotFrame& f) const override;
  std::array<double, 4> bounds() const override;
  double valueAt(double x) const override;
  const std::vector<double>& snapXs() const override { return xs_; }
  const Options& options() const { return o_; }

 private:
  std::vector<double> xs_, ys_;
  Options o_;
};

class TnPlotBars : public TnPlotSeries {
 public:
  using Options = TnPlotBarsOptions;
  // Throws std::invalid_argument when xs and ys differ in length.
  TnPlotBars(std::vector<double> xs, std::vector<double> ys, QString label, double widthFraction,
             Options o = {});
  Kind kind() const override { return Kind::bars; }
  void paint(TnPlotFrame& f) const override;
  std::array<double, 4> bounds() const override;
  double valueAt(double x) const override;
  const std::vector<double>& snapXs() const override { return xs_; }
  // The smallest positive step between consecutive xs; 1 when there is none.
  double step() const;

 private:
  std::vector<double> xs_, ys_;
  double fraction_;
  Options o_;
};

class TnHeatmap : public TnPlotSeries {
 public:
  TnHeatmap(std::vector<double> xs, std::vector<double> ys, std::vector<std::vector<double>> grid,
            TnPlotFormat valueFormat, QString label, QColor negativeColor, QColor positiveColor);
  Kind kind() const override { return Kind::heatmap; }
  void paint(TnPlotFrame& f) const override;
  std::array<double, 4> bounds() const override;
  double valueAt(double) const override;
  const std::vector<double>& snapXs() const override { return xs_; }
  // The cell nearest to (x, y); NaN when there is none.
  double at(double x, double y) const;
  QColor colorFor(const TnPlotFrame& f, double v) const;
  double maxAbs() const { return max_; }
  static double half(const std::vector<double>& v);
  const TnPlotFormat& valueFormat() const { return format_; }
  QColor negative() const { return negative_; }
  QColor positive() const { return positive_; }

 private:
  std::vector<double> xs_, ys_;
  std::vector<std::vector<double>> grid_;
  TnPlotFormat format_;
  QColor negative_, positive_;
  double max_ = 1;
};
