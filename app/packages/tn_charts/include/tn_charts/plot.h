// The value-against-value plot: two axis scales, series, reference marks, the crosshair and the formats, and
// the painting of its base layer (grid, series, marks, axes) and overlay (legend, crosshair, tags, tooltip).
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <optional>
#include <vector>

#include "tn_charts/plot_series.h"

class TnPlotController : public QObject {
  Q_OBJECT

 public:
  explicit TnPlotController(std::optional<TnPriceScale> xScale = {}, std::optional<TnPriceScale> yScale = {});
  ~TnPlotController() override;

  TnPriceScale xScale, yScale;
  TnPlotFormat xFormat, yFormat;  // empty: the default format
  QString xTitle, yTitle;
  bool legend = true;
  std::optional<std::vector<double>> xTicks, yTicks;
  TnRowsAt rowsAt;
  std::function<void(double)> onPick;
  std::optional<double> crossX;
  std::optional<QPointF> crossAt;
  bool crossByKey = false;
  double axisWidth = 58.0;
  QSizeF size;
  QRectF plotRect;
  tn::TextCache textCache{768};

  const std::vector<std::shared_ptr<TnPlotSeries>>& series() const { return series_; }
  const std::vector<TnPlotMark>& marks() const { return marks_; }
  void setSeries(std::vector<std::shared_ptr<TnPlotSeries>> series, std::vector<TnPlotMark> marks);
  void repaint();
  void layout(QSizeF size);
  void reset();
  void clearCross();
  void hover(QPointF p);
  void step(int delta);
  void zoom(QPointF anchor, double factor, bool vertical = false);
  void pan(QPointF delta);
  double dataX(double px) const;
  double dataY(double py) const;
  // The finite snap values of every series, ascending, without duplicates.
  std::vector<double> snaps() const;

  void paintBase(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr);
  void paintOverlay(QPainter& p, QSizeF size, const TnChartTheme& theme);
  // Device pixel ratio of the latest base paint (2 before the first).
  double lastDpr() const { return frame_ ? frame_->dpr : 2.0; }
  void dispose();
  bool disposed() const { return disposed_; }

  // Paint scratch, read by tests: tick values, tooltip rows and placed mark-label boxes of the latest paints.
  const std::vector<double>& xTickValues() const { return xt_; }
  const std::vector<double>& yTickValues() const { return yt_; }
  const std::vector<TnPlotRow>& tooltipRows() const { return rows_; }
  const std::vector<QRectF>& labelBoxes() const { return boxes_; }
  // The tooltip box of the latest overlay paint (empty when none).
  QRectF tooltipRect() const { return tip_; }
  QRectF xTagRect() const { return xTag_; }
  QRectF legendRect() const { return legendBox_; }
  int legendEntriesDrawn() const { return legendDrawn_; }

 signals:
  void baseRepaint();
  void overlayRepaint();

 private:
  TnPlotFrame& frame(const TnChartTheme& theme);
  void fit();
  std::array<double, 4> dataBounds() const;
  void ticksX();
  void paintMarks(TnPlotFrame& f, QPainter& p);
  void axisTag(QPainter& p, QRectF gutter, const QString& text, TnPlotFrame& f, double y);
  void tooltip(QPainter& p, TnPlotFrame& f, double l);
  bool legendShown() const;

  std::vector<std::shared_ptr<TnPlotSeries>> series_;
  std::vector<TnPlotMark> marks_;
  std::unique_ptr<TnPlotFrame> frame_;
  const TnChartTheme* frameTheme_ = nullptr;
  std::vector<double> xt_, yt_;
  std::vector<TnPlotRow> rows_;
  std::vector<QRectF> boxes_;
  QRectF tip_, xTag_, legendBox_;
  int legendDrawn_ = 0;
  bool disposed_ = false;
};
