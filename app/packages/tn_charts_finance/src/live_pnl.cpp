/*
 * Feeds a growing list of profit points into a baseline chart with fill markers. Each setProps
 * passes the whole list, and sync decides whether to append only the new tail or to load
 * everything again. Bars and values are written in step, so an index means the same sample in
 * both. The count of points taken and the time of the first one carry over between calls and drive
 * that choice.
 */
#include "tn_charts_finance/live_pnl.h"

#include <QVBoxLayout>
#include <bit>
#include <cmath>
#include <vector>

#include "tn_charts/series.h"

namespace {
// A time the chart's timeline accepts: finite and within ±8.64e15 ms.
bool chartTime(double t) { return std::isfinite(t) && std::fabs(t) <= 8.64e15; }
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
}  // namespace

TnLivePnlChart::TnLivePnlChart(Props props, QWidget* parent) : QWidget(parent), title_(props.title) {
  chart_ = std::make_shared<TnChartController>(bars_, TnChartController::Options{.decimals = props.decimals,
                                                                                 .wheelZoom = false});
  chart_->initialBars = std::nullopt;
  auto& pane = chart_->addPane(
      TnPriceScale({.mode = TnScaleMode::linear, .topMargin = 0.12, .bottomMargin = 0.12, .autoFit = true}),
      props.title, {.id = "pnl"});
  values_ = std::make_shared<TnValues>();
  pane.add(std::make_shared<TnBaseline>(values_, props.title, TnValueOptions{.decimals = props.decimals}));
  marks_ = pane.add(std::make_shared<TnMarkers>(bars_, "Fills"));
  view_ = new TnChart(chart_, {.autofocus = false, .semanticLabel = props.title}, this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(view_);
  // Comes last because sync writes to the bars, values, markers and chart created above.
  setProps(props);
}

TnLivePnlChart::~TnLivePnlChart() { chart_->dispose(); }

void TnLivePnlChart::setProps(Props props) {
  setFixedHeight(static_cast<int>(std::lround(props.height)));
  sync(props);
}

// The first drop logs both times; later ones log the running count, so the third reports 3 samples
// skipped.
void TnLivePnlChart::skip(double t, double last) {
  // The stream is outside input: an out-of-order or unusable sample is dropped, never thrown on.
  if (skipped_++ == 0)
    qWarning("%s: skipped a sample at %g that is not after %g", qPrintable(title_), t, last);
  else
    qWarning("%s: %lld samples skipped", qPrintable(title_), static_cast<long long>(skipped_));
}

void TnLivePnlChart::sync(const Props& p) {
  const auto& pts = p.points;
  const int64_t m = static_cast<int64_t>(pts.size());
  // A shorter list or a new first time means another series. With 5 points taken, a list of 6 with
  // the same first time appends one; a list of 3 loads anew. Points before the last one taken
  // aren't compared, so a caller that edits those in place won't see them redrawn.
  const bool replaced = taken_ > 0 && m > 0 && !sameBits(pts[0].time, firstTime_);
  if (m < taken_ || replaced) {
    std::vector<double> times, vals;
    times.reserve(pts.size());
    vals.reserve(pts.size());
    for (const TnPnlPoint& pt : pts) {
      if (!chartTime(pt.time) || (!times.empty() && !(pt.time > times.back()))) {
        skip(pt.time, times.empty() ? std::nan("") : times.back());
        continue;
      }
      times.push_back(pt.time);
      vals.push_back(pt.value);
    }
    // A sample has one value, so it fills all four price fields of its bar.
    bars_->load(times, vals, vals, vals, vals);
    values_->load(vals);
    chart_->reset();
  } else {
    const bool wasEmpty = bars_->count() == 0;
    if (taken_ > 0 && bars_->count() > 0) {
      const TnPnlPoint& pt = pts[static_cast<size_t>(taken_ - 1)];
      // A rebuild hands the same last sample again: rewriting it would draw the whole chart anew.
      const int64_t last = bars_->count() - 1;
      // The last point taken may have been dropped, so its time must match the last bar before its
      // value may replace that bar's.
      if (pt.time == bars_->time(last) && !sameBits(pt.value, values_->at(last))) {
        bars_->put(pt.time, pt.value, pt.value, pt.value, pt.value);
        values_->set(bars_->count() - 1, pt.value);
      }
    }
    for (int64_t i = taken_; i < m; ++i) {
      const TnPnlPoint& pt = pts[static_cast<size_t>(i)];
      const int64_t n = bars_->count();
      // Negative infinity lets the first usable sample pass the order test on an empty chart.
      const double last = n > 0 ? bars_->time(n - 1) : -std::numeric_limits<double>::infinity();
      if (!chartTime(pt.time) || !(pt.time > last)) {
        skip(pt.time, last);
        continue;
      }
      bars_->put(pt.time, pt.value, pt.value, pt.value, pt.value);
      values_->set(bars_->count() - 1, pt.value);
    }
    // The first samples to arrive go through reset, as a full load does; later appends don't.
    if (wasEmpty) chart_->reset();
  }
  // Counts points read, dropped ones included, so a bad sample isn't read and reported again on
  // the next append.
  taken_ = m;
  if (m > 0) firstTime_ = pts[0].time;
  // Fills are replaced as a whole. The old markers are checked too, so an emptied list still
  // clears them.
  if (!p.fills.empty() || !marks_->markers().empty()) {
    marks_->clear();
    marks_->addAll(std::vector<TnMarker>(p.fills.begin(), p.fills.end()));
  }
}
