// Small charts (line, bar, XY), metric and KPI strips and meters.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tn_design_system/tokens.h"

struct TnSeries {
  QString name;
  std::vector<double> values;
  std::optional<QColor> color = {};
};

using TnFormat = std::function<QString(double)>;
QString tnCompactText(double x);

namespace tn::detail {
struct ValueRange {
  double bottom, top;
  std::vector<double> ticks;
};
// Line (bar = false) or bar chart value range.
ValueRange chartRange(const std::vector<double>& finiteValues, bool bar);
int labelEvery(int n, double plotWidth, double spacing);
// The hovered label for a pointer x, or none.
std::optional<int> hoverIndex(double x, int n, double width);
// Read-out box left edge: right of the line, or left of it when it would pass the chart's right edge.
double readoutLeft(double x, double boxWidth, double chartWidth);
struct MeterFill {
  double fraction;
  int color;  // 0 accent, 1 warn, 2 bad
};
MeterFill meterFill(double fraction);
struct MetricPlan {
  int cols;
  double cellWidth;
};
MetricPlan metricPlan(double width, double cellWidth, int n, bool large);
// Where the cells of a metric strip go, given each cell's natural width (padding included). Cells share a
// row equally while each text fits its share; when one would be cut, the cells that need more get what they
// need and the others share the rest; a row whose texts do not fit at all takes fewer columns.
struct MetricLayout {
  int cols;
  double rowWidth;                               // every full row, the strip's border drawn around it
  std::vector<std::pair<double, double>> cells;  // left and width, from 0 at the inner left edge
};
MetricLayout metricLayout(double width, double cellWidth, const std::vector<double>& needs, bool large);
int kpiPerRow(double width, int n);
// Nearest point by x: the first of equally near points; -1 when none.
int nearestByX(const std::vector<QPointF>& pts, double x);
struct XYRange {
  double xmin, xmax, ymin, ymax;
};
std::optional<XYRange> xyRange(const std::vector<QPointF>& finitePoints);
}  // namespace tn::detail

class TnLineChart : public QWidget {
 public:
  struct Props {
    std::vector<TnSeries> series = {};
    QStringList labels = {};
    double height = 190;
    TnFormat format = tnCompactText;
    bool area = false;
    bool dots = false;
  };
  explicit TnLineChart(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  std::optional<int> hover() const { return hover_; }
  void setHoverForGallery(std::optional<int> h);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  struct Geometry;
  Props props_;
  std::optional<int> hover_;
  std::shared_ptr<Geometry> geometry_;  // of the series at the last painted size
};

class TnBarChart : public QWidget {
 public:
  struct Props {
    std::vector<double> values = {};
    QStringList labels = {};
    double height = 150;
    TnFormat format = tnCompactText;
    std::optional<int> highlight = {};
  };
  explicit TnBarChart(Props props, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};

struct TnMetric {
  QString label;
  QString value;
  std::optional<QString> sub = {};
  std::optional<QString> tooltip = {};
  std::optional<QColor> color = {};
};

class TnMetricStrip : public QWidget {
 public:
  struct Props {
    std::vector<TnMetric> metrics = {};
    double cellWidth = 160;
    bool large = false;
  };
  explicit TnMetricStrip(Props props, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  tn::detail::MetricLayout layoutFor(double width) const;
  Props props_;
  std::vector<QWidget*> cells_;
};

struct TnKpi {
  QString label;
  QString value;
  std::optional<QString> sub = {};
  std::optional<double> fraction = {};
  std::optional<QColor> color = {};
};

class TnKpiStrip : public QWidget {
 public:
  explicit TnKpiStrip(std::vector<TnKpi> kpis, QWidget* parent = nullptr);
  const std::vector<TnKpi>& kpis() const { return kpis_; }  // what the tiles show, in order
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  double cellHeight(const TnKpi& k) const;
  std::vector<TnKpi> kpis_;
};

class TnMeter : public QWidget {
 public:
  explicit TnMeter(double fraction, double height = 8, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double fraction_, height_;
};

struct TnXYSeries {
  QString name;
  std::vector<QPointF> points;
  bool dots = false;
  bool line = true;
  std::optional<QColor> color = {};  // none: the theme's series colour of its index
  double width = 1.6;                // the line's width
};

class TnXYChart : public QWidget {
 public:
  struct Props {
    std::vector<TnXYSeries> series = {};
    double height = 200;
    std::optional<QString> xLabel = {};
    bool percent = false;
    bool time = false;
    std::function<std::optional<QString>(double)> xFormat = {};
    std::function<QString(double)> yFormat = {};  // none: the axis number (or percent) text
  };
  explicit TnXYChart(Props props, QWidget* parent = nullptr);
  void setHoverForGallery(std::optional<QPointF> h);
  double legendHeight(double width) const;
  std::optional<QPointF> hover() const { return hover_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString fx(double x) const;
  struct Geometry;
  Props props_;
  std::optional<QPointF> hover_;        // in plot-box coordinates
  std::shared_ptr<Geometry> geometry_;  // of the series at the last painted width
};
