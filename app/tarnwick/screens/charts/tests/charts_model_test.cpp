// The charts screen's trading rule, demo drawings, streamed frames and frame figures, without the screen.
#include "screens/charts/charts_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "screens/charts/charts_stats.h"
#include "tn_charts/buffers.h"

namespace tn {
namespace {

// Leaves out the bid and ask columns; a test that needs them loads them into its own TnValues.
std::shared_ptr<TnBars> barsOf(const FeedColumns& c) {
  auto b = std::make_shared<TnBars>();
  b->load(c.time, c.open, c.high, c.low, c.close, std::span<const double>(c.volume));
  return b;
}

TEST(ChartsModel, SeedFillsOnAHundredBars) {
  // period max(100 / 24, 40) = 40: buys at 13, 53, 93 and sells at 33, 73.
  std::vector<double> t(100), close(100);
  for (int i = 0; i < 100; ++i) {
    t[i] = 1.7e12 + i * 60000.0;
    // The close is 100 plus the bar's index, so expected prices can be read off the bar numbers:
    // bar 13 closes at 113.
    close[i] = 100 + i;
  }
  const ChartsFills f = seedFills(t, close);
  ASSERT_EQ(f.markers.size(), 6u);
  // The markers alternate from a buy, so even positions here are buys and odd ones are sells.
  const int bars[] = {13, 33, 53, 73, 93};
  for (int k = 0; k < 5; ++k) {
    const TnMarker& m = f.markers[k];
    const bool buy = k % 2 == 0;
    EXPECT_EQ(m.time, t[bars[k]]);
    EXPECT_EQ(m.price, close[bars[k]]);
    EXPECT_EQ(m.kind, buy ? TnMarkerKind::buy : TnMarkerKind::sell);
    EXPECT_EQ(m.shape, buy ? TnMarkerShape::arrowUp : TnMarkerShape::arrowDown);
    EXPECT_EQ(m.label, buy ? "B 100" : "S 100");
  }
  EXPECT_EQ(f.markers[0].tooltip, "Bought 100 @ 113.00");
  EXPECT_EQ(f.markers[1].tooltip, "Sold 100 @ 133.00");
  const TnMarker& signal = f.markers[5];
  EXPECT_EQ(signal.time, t[75]);
  // The signal carries no price of its own and is placed above its bar instead.
  EXPECT_FALSE(signal.price);
  EXPECT_EQ(signal.kind, TnMarkerKind::signal);
  EXPECT_EQ(signal.shape, TnMarkerShape::diamond);
  EXPECT_EQ(signal.place, TnMarkerPlace::aboveBar);
  EXPECT_EQ(signal.tooltip, "Breakout above the 20-bar high");
  // Before the first buy at bar 13 there is no position, and the P&L is NaN, not zero.
  for (int i = 0; i < 13; ++i) EXPECT_TRUE(std::isnan(f.pnl[i])) << i;
  EXPECT_EQ(f.pnl[13], 0);
  // Bought at 113 and now at 120: 7 × 100 = 700.
  EXPECT_EQ(f.pnl[20], 700);
  // The sale at 133 realises 20 × 100 = 2000, and the figure stays there while nothing is held, as
  // bar 40 shows.
  EXPECT_EQ(f.pnl[33], 2000);
  EXPECT_EQ(f.pnl[40], 2000);
  // Two closed trades of 2000 each, plus the third buy at 193 valued at the last close of 199: 6 ×
  // 100 = 600.
  EXPECT_EQ(f.pnl[99], 4000 + 600);
  EXPECT_EQ(f.position.held, 100);
  EXPECT_EQ(f.position.entry, 193);
  EXPECT_EQ(f.position.realised, 4000);
  // Sixty bars or fewer: no signal.
  const ChartsFills small = seedFills(std::span(t).first(60), std::span(close).first(60));
  for (const TnMarker& m : small.markers) EXPECT_NE(m.kind, TnMarkerKind::signal);
}

TEST(ChartsModel, DemoDrawingsFromTwoHundredBars) {
  SyntheticFeed feed(11);
  FeedColumns c = feed.fill(DemoSet::daily);
  auto bars = barsOf(c);
  const auto d = demoDrawings(*bars);
  ASSERT_EQ(d.size(), 5u);
  const int64_t n = bars->count();
  EXPECT_EQ(d[0]->kind, TnDrawKind::fib);
  EXPECT_EQ(d[0]->color, 2);
  EXPECT_EQ(d[1]->kind, TnDrawKind::trend);
  EXPECT_TRUE(d[1]->extend);
  EXPECT_EQ(d[1]->a.t, bars->time(n - 120));
  EXPECT_EQ(d[1]->b->p, c.high[n - 30]);
  EXPECT_EQ(d[2]->kind, TnDrawKind::hline);
  EXPECT_EQ(d[2]->a.p, c.close[n - 60]);
  EXPECT_EQ(d[2]->a.t, bars->time(n - 1));
  EXPECT_EQ(d[3]->kind, TnDrawKind::rect);
  // The rectangle reaches half a point beyond the high of its first bar and the low of its last.
  EXPECT_EQ(d[3]->a.p, c.high[n - 90] + 0.5);
  EXPECT_EQ(d[3]->b->p, c.low[n - 55] - 0.5);
  EXPECT_EQ(d[4]->text, "Range before the break");
  for (const auto& x : d) EXPECT_EQ(x->pane, "price");
  // The retracement runs from the earlier extreme to the later one over bars n − 300 … n − 41.
  int64_t hi = n - 300, lo = n - 300;
  // The strict comparisons keep the earliest bar when extremes tie. The expected times depend on
  // that choice.
  for (int64_t i = n - 300; i < n - 40; ++i) {
    if (c.high[i] > c.high[hi]) hi = i;
    if (c.low[i] < c.low[lo]) lo = i;
  }
  // When the low came first the retracement runs from low to high, otherwise from high to low.
  const bool up = lo < hi;
  EXPECT_EQ(d[0]->a.t, bars->time(up ? lo : hi));
  EXPECT_EQ(d[0]->b->t, bars->time(up ? hi : lo));

  // One bar short of two hundred, which must give no drawings at all.
  std::vector<double> t(199), p(199, 10);
  for (int i = 0; i < 199; ++i) t[i] = 1.7e12 + i * 60000.0;
  TnBars few;
  few.load(t, p, p, p, p);
  EXPECT_TRUE(demoDrawings(few).empty());
}

TEST(ChartsModel, StreamedFramesFollowTheFeedsDraws) {
  // The twin has the same seed and makes the same fill, so both generators stand at the same state
  // when streaming starts. From there the twin replays the draws expected of each frame, and one
  // draw more or less in streamFrame would put all later frames out of step.
  SyntheticFeed feed(11), twin(11);
  FeedColumns c = feed.fill(DemoSet::minutes);
  twin.fill(DemoSet::minutes);
  auto bars = barsOf(c);
  TnValues bid, ask, pnl;
  bid.load(c.bid);
  ask.load(c.ask);
  // 100 held from an entry of 400 with 25 already realised, as the P&L check below spells out.
  const ChartsPosition pos{100, 400, 25};
  const int64_t n0 = bars->count();
  const double last = bars->time(n0 - 1), step = bars->minGap();
  int frames = 0;
  for (int f = 1; f <= 120; ++f) {
    streamFrame(feed, *bars, bid, ask, pnl, pos, frames);
    // The draws of one frame: the price (two draws), the volume, the spread.
    const double p = twin.nextPrice();
    // Drawn on every frame although it is compared on frame 60 alone; leaving it out would shift
    // the spread's draw and all that follow.
    const double v = std::round(twin.u() * 400);
    // The checks below compare doubles exactly, so these formulas must give the same bits as the
    // streamed values, not merely close ones.
    const double s = std::max(0.01, std::round(p * 0.00008 * (1 + twin.u()) * 100) / 100);
    const int64_t i = bars->count() - 1;
    // Integer division: no bar is added through frame 59, one from frame 60 and a second at frame
    // 120.
    ASSERT_EQ(bars->count(), n0 + f / 60) << f;
    ASSERT_EQ(bars->close().data()[i], p) << f;
    ASSERT_EQ(bid.at(i), p - s);
    ASSERT_EQ(ask.at(i), p + s);
    ASSERT_GE(ask.at(i) - p, 0.01);
    ASSERT_EQ(pnl.at(i), 25 + (p - 400) * 100);
    // The appended bar follows the last one by the smallest gap of the set, and its volume is this
    // frame's draw alone.
    if (f == 60) {
      EXPECT_EQ(bars->time(i), last + step);
      EXPECT_EQ(bars->volume().data()[i], v);
    }
  }
}

TEST(ChartsStatsFigures, PercentilesMillisecondsAndTheBenchLine) {
  struct Case {
    std::vector<double> samples;
    double p, want;
  };
  // The cases cover no samples, an exact middle, a half index that rounds up, both ends, and a
  // single sample, which is the answer for any p.
  for (const Case& k : {Case{{}, 0.5, 0}, Case{{3, 1, 2}, 0.5, 2}, Case{{4, 1, 3, 2}, 0.5, 3},
                        Case{{4, 1, 3, 2}, 0.0, 1}, Case{{4, 1, 3, 2}, 1.0, 4}, Case{{5}, 0.95, 5}}) {
    EXPECT_EQ(chartsPct(std::deque<double>(k.samples.begin(), k.samples.end()), k.p), k.want);
  }
  EXPECT_EQ(chartsMs(0), "0.00");
  EXPECT_EQ(chartsMs(9.994), "9.99");
  EXPECT_EQ(chartsMs(12.34), "12.3");
  ChartsTimings t;
  // The 601st pair pushes out the first, (0, 0), so the fronts become 1 and 2.
  for (int i = 0; i < 601; ++i) t.add(i, 2 * i);
  ASSERT_EQ(t.build.size(), 600u);
  EXPECT_EQ(t.build.front(), 1);
  EXPECT_EQ(t.raster.front(), 2);

  auto bars = std::make_shared<TnBars>();
  TnChartController chart(bars);
  // Resetting first makes the line count the three frames below and no earlier buffer growths.
  chart.stats().reset();
  // Paint samples are a thousandth of the printed unit: 12340 prints as 12.340.
  for (int i = 0; i < 3; ++i) chart.stats().add(12340);
  ChartsTimings one;
  one.add(1.5, 12.34);
  // The chart here holds no bars, so the million in the line shows that the count comes from the
  // argument.
  EXPECT_EQ(benchLine(1000000, chart, one),
            "tnbench bars=1000000 frames=3 paint_p50_ms=12.340 paint_p95_ms=12.340 paint_p99_ms=12.340 "
            "build_p95_ms=1.500 raster_p50_ms=12.340 raster_p95_ms=12.340 reallocations=0\n");
}

}  // namespace
}  // namespace tn
