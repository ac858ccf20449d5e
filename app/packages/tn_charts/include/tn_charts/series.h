// What a pane draws: the abstract series, its legend rows, the shared line drawing, candles in six styles and
// the value kinds (line, baseline, histogram, volume, band).
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tn_charts/data.h"
#include "tn_charts/frame.h"

enum class TnSeriesKind { candles, line, baseline, histogram, volume, band, markers, other };
enum class TnCandleStyle { candles, hollow, heikinAshi, bars, line, area };
QString toString(TnCandleStyle s);

struct TnLegendItem {
  QString label, value;
  QColor color = QColor(0, 0, 0);
};

// The rows one legend call writes: items are reused and the list only grows.
struct TnLegendSink {
  std::vector<TnLegendItem>& items;
  // Rows written by this call. Entries of items from here on may be left over from an earlier
  // call, so a reader stops at count and not at items.size().
  int count = 0;
};
void legendPut(TnLegendSink& sink, const QString& label, const QString& value, QColor color);

// Base of everything a pane draws. A subclass must say what it paints, its range, its legend rows
// and its data sources; the other virtuals have defaults that mean "nothing to report". Copying is
// off because a copy would carry the same listener ids as the original, and two objects would then
// manage one registration.
class TnChartSeries {
 public:
  explicit TnChartSeries(QString name) : name(std::move(name)) {}
  TnChartSeries(const TnChartSeries&) = delete;
  TnChartSeries& operator=(const TnChartSeries&) = delete;
  virtual ~TnChartSeries();

  QString name;
  bool visible = true;
  std::optional<int> decimals;
  int slot = -1;
  int colorSlot = 0;

  virtual TnSeriesKind kind() const = 0;
  virtual void paint(tn::TnFrame& frame) = 0;
  virtual tn::TnRange range(int64_t first, int64_t last) const = 0;
  virtual void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) = 0;
  // NaN stands for "no value here", and since NaN is unequal to itself, callers must test with
  // isnan. TnVolume keeps this default; it also keeps the one for lastValue, as do TnHistogram and
  // TnBand.
  virtual double valueAt(int64_t) const { return std::numeric_limits<double>::quiet_NaN(); }
  virtual double lastValue() const { return std::numeric_limits<double>::quiet_NaN(); }
  // Falls back to the series colour. TnCandles and TnBaseline override it, so for them the last
  // value's colour can differ from colorOf.
  virtual QColor lastColor(const tn::TnFrame& frame) const { return colorOf(frame); }
  virtual std::vector<std::shared_ptr<tn::TnData>> sources() const = 0;
  virtual bool autoscales() const { return true; }
  // For a picture kept between paints: a number that stays the same while a change to the last bar leaves
  // everything this series draws left of that bar's neighbours as it was (a scale of the series' own over the
  // visible bars [first, last]); NaN when any change may redraw all of it.
  virtual double tailScale(int64_t /*first*/, int64_t /*last*/) const {
    // The cautious answer: a subclass that does not override this counts as one whose whole
    // picture may change with any tick. Return a number only if the bars left of the last one's
    // neighbours really stay as painted.
    return std::numeric_limits<double>::quiet_NaN();
  }
  QColor colorOf(const tn::TnFrame& frame) const;

  void subscribe(std::function<void()> listener);
  void unsubscribe();
  // Takes no listener, so it has to work with the stored one. It matters when sources() starts to
  // answer differently, as after new Heikin-Ashi bars: registrations stay with the data objects
  // they were made on until they are moved.
  void resubscribe();
  // Tells whether a listener is set, not whether any source is attached; it does not look at
  // subscribed_.
  bool subscribed() const { return static_cast<bool>(listener_); }

 private:
  // Each listener id is kept beside the data object that issued it, because an id means nothing to
  // another source. The shared pointer keeps that object alive, so the listener can still be
  // removed after the series has moved on to other data.
  std::vector<std::pair<std::shared_ptr<tn::TnData>, tn::TnData::ListenerId>> subscribed_;
  std::function<void()> listener_;
};

namespace tn {
// Fills the frame's linePath with the visible line of a column (four points per slot when dense); false when
// nothing was drawn.
bool buildLinePath(TnFrame& frame, const F64Buf& column, const MinMaxPyramid* mm);
void paintLine(TnFrame& frame, const F64Buf& column, QColor color, double width, bool area = false,
               const MinMaxPyramid* mm = nullptr);
}  // namespace tn

class TnCandles : public TnChartSeries {
 public:
  TnCandles(std::shared_ptr<TnBars> bars, QString name, TnCandleStyle style = TnCandleStyle::candles);
  // A plain public field: assigning it runs no code and tells no listener, so whoever changes the
  // style must also ask for the repaint.
  TnCandleStyle style;

  void setHeikinAshi(std::shared_ptr<TnBars> ha);
  const std::shared_ptr<TnBars>& bars() const { return bars_; }
  const std::shared_ptr<TnBars>& heikinAshi() const { return ha_; }

  TnSeriesKind kind() const override { return TnSeriesKind::candles; }
  void paint(tn::TnFrame& frame) override;
  tn::TnRange range(int64_t first, int64_t last) const override;
  void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) override;
  double valueAt(int64_t bar) const override;
  double lastValue() const override;
  QColor lastColor(const tn::TnFrame& frame) const override;
  std::vector<std::shared_ptr<tn::TnData>> sources() const override;
  // Takes the visible window because the answer need not be constant as it is for a line. A result
  // that differs from the one at the last paint means the kept picture can no longer be patched at
  // its tail.
  double tailScale(int64_t first, int64_t last) const override;

 private:
  bool isHa() const;
  void paintCandles(tn::TnFrame& frame);
  void paintBars(tn::TnFrame& frame);
  std::shared_ptr<TnBars> bars_, ha_;
};

struct TnLineOptions {
  double width = 1.4;
  bool dots = false;
  std::optional<int> decimals;
};

class TnLine : public TnChartSeries {
 public:
  using Options = TnLineOptions;
  TnLine(std::shared_ptr<TnValues> values, QString name, Options o = {});
  double width;
  bool dots;
  const std::shared_ptr<TnValues>& values() const { return values_; }

  TnSeriesKind kind() const override { return TnSeriesKind::line; }
  void paint(tn::TnFrame& frame) override;
  // Always the same number, which promises that a new last value leaves the line's earlier stretch
  // as painted. A change that made older points depend on the newest value would break this
  // promise and leave stale pixels in a kept picture.
  double tailScale(int64_t, int64_t) const override { return 0; }
  tn::TnRange range(int64_t first, int64_t last) const override;
  void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) override;
  double valueAt(int64_t bar) const override { return values_->at(bar); }
  double lastValue() const override;
  std::vector<std::shared_ptr<tn::TnData>> sources() const override { return {values_}; }

 private:
  std::shared_ptr<TnValues> values_;
};

struct TnValueOptions {
  std::optional<int> decimals;
};

class TnBaseline : public TnChartSeries {
 public:
  TnBaseline(std::shared_ptr<TnValues> values, QString name, TnValueOptions o = {});
  TnSeriesKind kind() const override { return TnSeriesKind::baseline; }
  void paint(tn::TnFrame& frame) override;
  double tailScale(int64_t, int64_t) const override { return 0; }
  tn::TnRange range(int64_t first, int64_t last) const override;
  void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) override;
  double valueAt(int64_t bar) const override { return values_->at(bar); }
  double lastValue() const override { return values_->at(values_->length() - 1); }
  QColor lastColor(const tn::TnFrame& frame) const override;
  std::vector<std::shared_ptr<tn::TnData>> sources() const override { return {values_}; }

 private:
  std::shared_ptr<TnValues> values_;
};

class TnHistogram : public TnChartSeries {
 public:
  TnHistogram(std::shared_ptr<TnValues> values, QString name, TnValueOptions o = {});
  TnSeriesKind kind() const override { return TnSeriesKind::histogram; }
  void paint(tn::TnFrame& frame) override;
  double tailScale(int64_t, int64_t) const override { return 0; }
  tn::TnRange range(int64_t first, int64_t last) const override;
  void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) override;
  double valueAt(int64_t bar) const override { return values_->at(bar); }
  std::vector<std::shared_ptr<tn::TnData>> sources() const override { return {values_}; }
  // The colour of a column: up/down by sign, at alpha 0.45 while it shrinks toward 0.
  QColor columnColor(const tn::TnFrame& frame, int64_t i, double v) const;

 private:
  std::shared_ptr<TnValues> values_;
};

class TnVolume : public TnChartSeries {
 public:
  TnVolume(std::shared_ptr<TnBars> bars, QString name, double heightFraction);
  double heightFraction;
  TnSeriesKind kind() const override { return TnSeriesKind::volume; }
  void paint(tn::TnFrame& frame) override;
  double tailScale(int64_t first, int64_t last) const override;
  // Both ends are NaN for any window, as volumes are not prices on the pane's scale. autoscales()
  // stays true here, so code that merges the ranges of several series must cope with NaN ends.
  tn::TnRange range(int64_t, int64_t) const override {
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  }
  void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) override;
  std::vector<std::shared_ptr<tn::TnData>> sources() const override { return {bars_}; }

 private:
  std::shared_ptr<TnBars> bars_;
};

struct TnBandOptions {
  QString upperLabel = QStringLiteral("Ask");
  QString lowerLabel = QStringLiteral("Bid");
  // Unset means no colour was chosen; upperEdge and lowerEdge take the frame and give the colour
  // to draw with.
  std::optional<QColor> upperColor, lowerColor;
  bool quotes = true;
};

class TnBand : public TnChartSeries {
 public:
  using Options = TnBandOptions;
  TnBand(std::shared_ptr<TnValues> upper, std::shared_ptr<TnValues> lower, QString name, Options o = {});
  QString upperLabel, lowerLabel;
  std::optional<QColor> upperColor, lowerColor;
  bool quotes;

  TnSeriesKind kind() const override { return TnSeriesKind::band; }
  void paint(tn::TnFrame& frame) override;
  double tailScale(int64_t, int64_t) const override { return 0; }
  tn::TnRange range(int64_t first, int64_t last) const override;
  void legend(int64_t bar, tn::TnFrame& frame, TnLegendSink& sink) override;
  // The midpoint of the two edges: 101.2 above and 100.8 below give 101. If either edge is NaN at
  // this bar, the sum and so the result are NaN too, and no one-sided value is reported.
  double valueAt(int64_t bar) const override { return (upper_->at(bar) + lower_->at(bar)) / 2; }
  // Both columns are listed so that a change to either edge reaches the series' listener.
  std::vector<std::shared_ptr<tn::TnData>> sources() const override { return {upper_, lower_}; }
  QColor upperEdge(const tn::TnFrame& frame) const;
  QColor lowerEdge(const tn::TnFrame& frame) const;

 private:
  std::shared_ptr<TnValues> upper_, lower_;
};
