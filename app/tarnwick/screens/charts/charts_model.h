// What the charts screen computes beside the chart: the simulated trading rule's fills and P&L, the demo
// drawings, and one streamed frame. No widgets; the screen and its tests call these directly.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "synthetic_feed.h"
#include "tn_charts/data.h"
#include "tn_charts/markers.h"
#include "tn_charts_finance/drawings.h"

namespace tn {

// The rule's position after the last bar, kept for streaming.
struct ChartsPosition {
  int held = 0;
  double entry = 0, realised = 0;
  // realised + (price − entry) × held, the second term only while holding.
  double pnlAt(double price) const { return realised + (held != 0 ? (price - entry) * held : 0.0); }
};

struct ChartsFills {
  std::vector<TnMarker> markers;
  std::vector<double> pnl;  // NaN before the first buy
  ChartsPosition position;
};

// Buys 100 at phase period/3 and sells at 5·period/6 of every period of max(n/24, 40) bars; above 60 bars a
// signal diamond at bar n − 25.
ChartsFills seedFills(std::span<const double> times, std::span<const double> close);

// The five demo drawings over the bars (a retracement, an extended trend, a level, a box and a note); none
// below 200 bars.
std::vector<std::shared_ptr<TnDrawing>> demoDrawings(const TnBars& bars);

// One displayed frame while streaming: the last bar ticks, every 60th frame a new bar one step later; then
// the bid, ask and P&L of the last bar. frames counts the frames since the last appended bar.
void streamFrame(SyntheticFeed& feed, TnBars& bars, TnValues& bid, TnValues& ask, TnValues& pnl,
                 const ChartsPosition& position, int& frames);

}  // namespace tn
