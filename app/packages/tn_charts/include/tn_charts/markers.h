// Small symbols on bars: trade fills at their prices, signals and study pattern hits above or below a bar.
#pragma once

#include <QPainterPath>
#include <span>

#include "tn_charts/series.h"

// Ties a list of small symbols to a bar series and presents them to the chart as one more series.
// A marker carries its own time, look, placement and texts, and its bar index is kept beside them.
// The list, a data object and the last synced version and count live in the series, which shares
// ownership of the bars it was built with.
enum class TnMarkerKind { buy, sell, signal };
enum class TnMarkerShape { arrowUp, arrowDown, circle, square, diamond };
enum class TnMarkerPlace { atPrice, aboveBar, belowBar };
QString toString(TnMarkerKind k);
QString toString(TnMarkerShape s);
QString toString(TnMarkerPlace p);

struct TnMarker {
  double time = 0;
  // Empty means no price was given, which differs from a price of 0.
  std::optional<double> price;
  TnMarkerKind kind = TnMarkerKind::buy;
  TnMarkerShape shape = TnMarkerShape::arrowUp;
  TnMarkerPlace place = TnMarkerPlace::atPrice;
  QString label;
  QString tooltip;
  double size = 1.0;
  // Bar indexes start at 0, so -1 keeps an unassigned marker from passing as one on the first bar.
  int64_t bar = -1;
};

class TnMarkers : public TnChartSeries {
 public:
  TnMarkers(std::shared_ptr<TnBars> bars, QString name);

  void addAll(std::vector<TnMarker> list);
  void clear();
  // The markers on a bar, in time order; valid until the marker list or the bar count changes.
  std::span<const TnMarker> at(int64_t bar);
  const std::vector<TnMarker>& markers() const { return markers_; }
  const std::shared_ptr<TnData>& data() const { return data_; }

  TnSeriesKind kind() const override { return TnSeriesKind::markers; }
  void paint(tn::TnFrame& frame) override;
  // Both ends are NaN whatever bars are asked for, so markers offer no values to scale by; a
  // caller merging ranges must expect NaN, which compares false with every number.
  tn::TnRange range(int64_t, int64_t) const override {
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  }
  void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) override;
  // The markers' own data object is listed beside the bars, because either can change without the
  // other.
  std::vector<std::shared_ptr<tn::TnData>> sources() const override { return {bars_, data_}; }
  double tailScale(int64_t first, int64_t last) const override;
  QColor kindColor(const tn::TnFrame& frame, TnMarkerKind k) const;

 private:
  void sync();
  void drawShape(QPainter& p, TnMarkerShape shape, bool atPrice, double x, double y, double r);
  size_t firstAtOrAfter(int64_t bar) const;

  std::shared_ptr<TnBars> bars_;
  std::vector<TnMarker> markers_;
  std::shared_ptr<TnData> data_ = std::make_shared<TnData>();
  // No real count is -1, so a first comparison with the current count is bound to differ.
  int64_t syncedVersion_ = -1, syncedCount_ = -1;
  QPainterPath path_;
  // A borrowed pointer, null at first; the theme is not kept alive by it.
  const TnChartTheme* styleTheme_ = nullptr;
  TnChartTextStyle labelStyles_[3];
};
