/*
 * Computes the demo data that the charts screen lays over its bars. A simple trading rule runs
 * once over a finished series and yields markers, a P&L value per bar and the position it ends
 * with, while the drawings are anchored to extremes and fixed offsets of the same bars. Streaming
 * carries on from there: a frame changes the last bar or appends one, then values the position
 * seedFills() left without trading further.
 */
#include "charts_model.h"

#include <cmath>
#include <limits>

#include "tn_core/format.h"

namespace tn {

ChartsFills seedFills(std::span<const double> times, std::span<const double> close) {
  const auto n = static_cast<int64_t>(std::min(times.size(), close.size()));
  ChartsFills out;
  out.pnl.assign(static_cast<size_t>(n), std::numeric_limits<double>::quiet_NaN());
  // With 390 bars n / 24 is 16, so period is 40, buyAt 13 and sellAt 33. The last buy falls on bar
  // 373 and its sale would be bar 393, past the end, so the returned position still holds 100.
  const int64_t period = std::max<int64_t>(n / 24, 40), buyAt = period / 3, sellAt = period * 5 / 6;
  ChartsPosition& pos = out.position;
  int trades = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double c = close[static_cast<size_t>(i)];
    if (i % period == buyAt && pos.held == 0) {
      out.markers.push_back({.time = times[static_cast<size_t>(i)],
                             .price = c,
                             .kind = TnMarkerKind::buy,
                             .shape = TnMarkerShape::arrowUp,
                             .place = TnMarkerPlace::atPrice,
                             .label = QStringLiteral("B 100"),
                             .tooltip = QStringLiteral("Bought 100 @ ") + QString::fromStdString(tnFixed(c, 2)),
                             .size = 1.0});
      pos.entry = c;
      pos.held = 100;
      ++trades;
    } else if (i % period == sellAt && pos.held != 0) {
      out.markers.push_back({.time = times[static_cast<size_t>(i)],
                             .price = c,
                             .kind = TnMarkerKind::sell,
                             .shape = TnMarkerShape::arrowDown,
                             .place = TnMarkerPlace::atPrice,
                             .label = QStringLiteral("S 100"),
                             .tooltip = QStringLiteral("Sold 100 @ ") + QString::fromStdString(tnFixed(c, 2)),
                             .size = 1.0});
      pos.realised += (c - pos.entry) * pos.held;
      pos.held = 0;
    }
    // Runs after both branches: on a buy bar the open part is zero, and after a sale the value
    // stays flat at the realised sum until the next buy.
    if (trades > 0) out.pnl[static_cast<size_t>(i)] = pos.pnlAt(c);
  }
  // Appended after the fills, so markers are not sorted by time: with 390 bars this one is at bar
  // 365, behind the buy at 373.
  if (n > 60)
    out.markers.push_back({.time = times[static_cast<size_t>(n - 25)],
                           .kind = TnMarkerKind::signal,
                           .shape = TnMarkerShape::diamond,
                           .place = TnMarkerPlace::aboveBar,
                           .label = QStringLiteral("Signal"),
                           .tooltip = QStringLiteral("Breakout above the 20-bar high"),
                           .size = 1.0});
  return out;
}

std::vector<std::shared_ptr<TnDrawing>> demoDrawings(const TnBars& bars) {
  const int64_t n = bars.count();
  std::vector<std::shared_ptr<TnDrawing>> out;
  // Keeps offsets such as n - 120 below inside the arrays.
  if (n < 200) return out;
  const double* high = bars.high().data();
  const double* low = bars.low().data();
  const double* close = bars.close().data();
  auto t = [&](int64_t i) { return bars.time(i); };
  int64_t hi = std::max<int64_t>(n - 300, 0), lo = hi;
  // Leaves out the last 40 bars; the strict comparisons keep the earliest of equal extremes.
  for (int64_t i = hi; i < n - 40; ++i) {
    if (high[i] > high[hi]) hi = i;
    if (low[i] < low[lo]) lo = i;
  }
  auto make = [&](TnDrawKind k, TnAnchor a, std::optional<TnAnchor> b, int color) {
    auto d = std::make_shared<TnDrawing>();
    d->kind = k;
    d->a = a;
    d->b = b;
    d->color = color;
    d->pane = "price";
    out.push_back(d);
    return d;
  };
  // The earlier extreme becomes the first anchor.
  if (lo < hi)
    make(TnDrawKind::fib, {t(lo), low[lo]}, TnAnchor{t(hi), high[hi]}, 2);
  else
    make(TnDrawKind::fib, {t(hi), high[hi]}, TnAnchor{t(lo), low[lo]}, 2);
  make(TnDrawKind::trend, {t(n - 120), high[n - 120]}, TnAnchor{t(n - 30), high[n - 30]}, 1)->extend = true;
  make(TnDrawKind::hline, {t(n - 1), close[n - 60]}, std::nullopt, 3);
  make(TnDrawKind::rect, {t(n - 90), high[n - 90] + 0.5}, TnAnchor{t(n - 55), low[n - 55] - 0.5}, 4);
  make(TnDrawKind::text, {t(n - 75), high[n - 75] + 1.0}, std::nullopt, 0)->text = "Range before the break";
  return out;
}

void streamFrame(SyntheticFeed& feed, TnBars& bars, TnValues& bid, TnValues& ask, TnValues& pnl,
                 const ChartsPosition& position, int& frames) {
  const int64_t n = bars.count();
  if (n == 0) return;
  const double t = bars.time(n - 1);
  const double p = feed.nextPrice();
  double step = bars.minGap();
  if (!std::isfinite(step)) step = 60000;
  const double v = std::round(feed.u() * 400);
  if (++frames < 60) {
    bars.tick(t, p, v);
  } else {
    frames = 0;
    bars.tick(t + step, p, v);
  }
  // Counted again because tick() may have appended a bar.
  const int64_t i = bars.count() - 1;
  // Half the spread, in whole cents and at least 0.01: p = 500 with u() = 0.5 gives 0.06, so bid
  // 499.94 and ask 500.06.
  const double s = std::max(0.01, std::round(p * 0.00008 * (1 + feed.u()) * 100) / 100);
  bid.set(i, p - s);
  ask.set(i, p + s);
  pnl.set(i, position.pnlAt(p));
}

}  // namespace tn
