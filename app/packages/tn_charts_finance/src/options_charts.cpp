/*
 * Turns option data into ready property sets for TnPlotView: bars, lines or a heat map, with
 * reference marks, axis formats and titles. Each builder reads its colours from the tokens of the
 * context widget and returns a value, so nothing is painted here and no state lives between calls.
 * The bar and line charts first check that their x and y arrays match and throw
 * std::invalid_argument before a series is built. Axis texts come from the std::string formatters
 * of options_formats, wrapped by plotFormat().
 */
#include "tn_charts_finance/options_charts.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tn_charts_finance/options_formats.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"

namespace tn {
namespace {

// The builders call this before they index or move the arrays. Five strikes with four call values
// throw "calls: x and y values differ in length: 5 and 4".
void aligned(const char* name, size_t x, size_t y) {
  if (x != y)
    throw std::invalid_argument(std::string(name) + ": x and y values differ in length: " + std::to_string(x) +
                                " and " + std::to_string(y));
}

// Maps any index onto the four series colours. The added 4 and the second remainder serve negative
// k, whose remainder is negative in C++: -1 stays -1, then becomes 3. An index of 5 gives 1.
QColor palette(const TnTokens& t, int k) { return t.series[static_cast<size_t>(((k % 4) + 4) % 4)]; }

TnPlotMark zeroLine(const TnTokens& t) { return {.value = 0, .label = "", .color = t.line2}; }
TnPlotMark spotMark(const TnTokens& t, double spot, double width, bool dashed = false) {
  return {.value = spot,
          .label = "SPOT " + qs(strikeFormat(spot)),
          .color = t.ink,
          .dashed = dashed,
          .vertical = true,
          .width = width};
}
TnPlotMark wallMark(const QString& name, double v, QColor c) {
  return {.value = v, .label = name + " " + qs(strikeFormat(v)), .color = c, .vertical = true, .width = 1.4};
}

}  // namespace

TnPlotFormat plotFormat(std::string (*f)(double)) {
  return [f](double v) { return QString::fromStdString(f(v)); };
}

TnPlotView::Props strikePlot(const QWidget* context, StrikePlotArgs a) {
  const TnTokens& t = TnTokens::of(context);
  aligned("calls", a.strikes.size(), a.calls.size());
  aligned("puts", a.strikes.size(), a.puts.size());
  // The text behind qPrintable() is a temporary that lives until the end of the full expression:
  // long enough for aligned(), but the pointer must not be kept in a variable.
  for (const auto& [day, values] : a.previous) aligned(qPrintable("previous " + day), a.strikes.size(), values.size());

  // The largest finite magnitude of both sides is the yardstick for the strikes that count below;
  // a NaN or an infinity must not spoil it.
  double m = 0;
  for (size_t i = 0; i < a.strikes.size(); ++i)
    for (double v : {a.calls[i], a.puts[i]})
      if (std::isfinite(v)) m = std::max(m, std::fabs(v));
  // The x range starts as the spot alone and only grows, so a finite spot stays in view wherever
  // the strikes and walls lie.
  double lo = a.spot, hi = a.spot;
  auto widen = [&](double v) {
    // An infinite wall would stretch the range without end.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  // Strikes where both sides are at most 1% of the peak do not widen the range: with a peak of
  // 200, one side must exceed 2. They stay in the series all the same. When all values are zero no
  // strike passes, and the spot and the walls set the range.
  for (size_t i = 0; i < a.strikes.size(); ++i)
    if (std::fabs(a.calls[i]) > 0.01 * m || std::fabs(a.puts[i]) > 0.01 * m) widen(a.strikes[i]);
  widen(a.callWall);
  widen(a.putWall);
  if (a.zeroGamma) widen(*a.zeroGamma);
  // 4% of the width goes on each side: 4000 to 5000 is shown as 3960 to 5040. The 1e-9 keeps the
  // range from being empty when everything sits on one strike.
  const double pad = (hi - lo) * 0.04 + 1e-9;

  const TnPlotFormat fmt = plotFormat(money);
  // Copied by value because the colour callbacks live on in the series after this call. They keep
  // these colours until the props are built again.
  const QColor accent = t.accent, bad = t.bad;
  // Makes the colour callback for one opacity. The sign of the bar picks the colour, and zero
  // counts as positive.
  auto colours = [accent, bad](double alpha) {
    return [accent, bad, alpha](int, double v) { return TnTokens::alpha(v >= 0 ? accent : bad, alpha); };
  };
  std::vector<std::shared_ptr<TnPlotSeries>> series;
  series.push_back(std::make_shared<TnPlotBars>(a.strikes, a.calls, a.label, 0.76,
                                                TnPlotBars::Options{.colorAt = colours(0.85), .yAxisFormat = fmt}));
  series.push_back(std::make_shared<TnPlotBars>(a.strikes, a.puts, "", 0.76,
                                                TnPlotBars::Options{.colorAt = colours(0.68), .yAxisFormat = fmt}));
  // Expects the latest day first: index 0 is named "yesterday" with its day in brackets and gets
  // its own ink, the others carry just their day.
  for (size_t j = 0; j < a.previous.size(); ++j) {
    const auto& [day, values] = a.previous[j];
    series.push_back(std::make_shared<TnPlotLine>(
        a.strikes, values, j == 0 ? "yesterday (" + day + ")" : day,
        TnPlotLine::Options{.color = TnTokens::alpha(j == 0 ? t.ink2 : t.ink3, 0.8), .dashed = true, .width = 1.2,
                            .yAxisFormat = fmt}));
  }
  std::vector<TnPlotMark> marks = {zeroLine(t), spotMark(t, a.spot, 1.4), wallMark("CALL WALL", a.callWall, t.ok),
                                   wallMark("PUT WALL", a.putWall, t.bad)};
  if (a.zeroGamma) marks.push_back(wallMark("ZERO γ", *a.zeroGamma, t.warn));

  // Stays empty without a rowsFor callback. Otherwise it owns copies of the strikes and of the
  // callback, since the arguments are gone by the time it is called, and it turns an x position
  // into the index of the nearest strike. A negative index gives no rows.
  TnRowsAt rowsAt;
  if (a.rowsFor)
    rowsAt = [strikes = a.strikes, rowsFor = a.rowsFor](double x, std::optional<double>) {
      const int64_t i = tn::detail::nearest(strikes, x);
      if (i < 0) return std::vector<TnPlotRow>{};
      return tn::detail::invokeOr(std::vector<TnPlotRow>{}, rowsFor, static_cast<int>(i));
    };
  return {.series = std::move(series),
          .marks = std::move(marks),
          .xFormat = plotFormat(strikeFormat),
          .yFormat = fmt,
          .xTitle = "Strike",
          .yTitle = "",
          .xRange = std::pair{lo - pad, hi + pad},
          .rowsAt = std::move(rowsAt),
          .onPick = std::move(a.onPick),
          .legend = true,
          .semanticLabel = "Strike Plot"};
}

TnPlotView::Props payoffChart(const QWidget* context, PayoffArgs a) {
  const TnTokens& t = TnTokens::of(context);
  for (const auto& [label, values] : a.curves) aligned(qPrintable("curve " + label), a.spots.size(), values.size());
  const TnPlotFormat fmt = plotFormat(pnlFormat);
  const size_t n = a.curves.size();
  std::vector<std::shared_ptr<TnPlotSeries>> series;
  for (size_t i = 0; i < n; ++i) {
    const bool last = i == n - 1;
    // The last curve is set apart in ink; the others run from the accent to palette colour 2. With
    // four curves the mix is 0, 0.5 and 1. The test for three or more avoids a division by zero
    // with two curves, where the first is plain accent.
    const QColor c = last ? t.ink2
                          : tnMix(t.accent, palette(t, 2), n >= 3 ? static_cast<double>(i) / static_cast<double>(n - 2) : 0);
    // The first curve is the widest, also when it is the only one and therefore the last as well.
    const double width = i == 0 ? 2.0 : last ? 1.3 : 1.2;
    series.push_back(std::make_shared<TnPlotLine>(
        a.spots, a.curves[i].second, a.curves[i].first,
        TnPlotLine::Options{.area = last, .color = c, .width = width, .yAxisFormat = fmt}));
  }
  std::vector<TnPlotMark> marks = {zeroLine(t), spotMark(t, a.spot, 1.0)};
  for (double be : a.breakEvens)
    marks.push_back({.value = be,
                     .label = "BE " + qs(strikeFormat(be)),
                     .color = t.warn,
                     .dashed = true,
                     .vertical = true,
                     .labelTop = false});
  for (double k : a.strikes) marks.push_back({.value = k, .label = "", .color = t.ink4, .dashed = true, .vertical = true});
  return {.series = std::move(series),
          .marks = std::move(marks),
          .xFormat = plotFormat(strikeFormat),
          .yFormat = fmt,
          .xTitle = "Spot",
          .height = 220,
          .legend = true,
          .semanticLabel = "Profit and loss by spot"};
}

TnPlotView::Props termChart(const QWidget* context, std::vector<double> days, std::vector<double> atmVols) {
  const TnTokens& t = TnTokens::of(context);
  aligned("atmVols", days.size(), atmVols.size());
  // Both vectors are moved away here, so the length check has to stay above. The volatilities are
  // fractions: pctFormat() multiplies by 100, so 0.2 reads as 20 percent.
  return {.series = {std::make_shared<TnPlotLine>(
              std::move(days), std::move(atmVols), "ATM σ",
              TnPlotLine::Options{.color = palette(t, 1), .dots = true, .width = 1.8,
                                  .yAxisFormat = plotFormat(pctFormat)})},
          .marks = {},
          .xFormat = plotFormat(daysFormat),
          .yFormat = plotFormat(pctFormat),
          .xTitle = "Days",
          .legend = true,
          .semanticLabel = "Term structure"};
}

TnPlotView::Props smileChart(const QWidget* context, std::vector<SmileCurve> curves, double spot) {
  const TnTokens& t = TnTokens::of(context);
  for (const SmileCurve& c : curves) {
    aligned(qPrintable("smile " + c.label), c.strikes.size(), c.vols.size());
    aligned(qPrintable("smile " + c.label + " in the money"), c.itmStrikes.size(), c.itmVols.size());
  }
  const TnPlotFormat pct = plotFormat(pctFormat);
  std::vector<std::shared_ptr<TnPlotSeries>> series;
  int k = 0;
  for (SmileCurve& c : curves) {
    if (c.current) {
      // A dense curve drops its dots: 59 strikes still have them, 60 do not.
      const bool dots = c.strikes.size() < 60;
      series.push_back(std::make_shared<TnPlotLine>(
          c.strikes, c.vols, c.label + " σ",
          TnPlotLine::Options{.color = t.accent, .dots = dots, .width = 1.9, .yAxisFormat = pct}));
    } else {
      // Counts only the curves that are not current, so the position of the current one does not
      // shift the colours of the others. They take palette entries 1, 2, 3, 0 and then 1 again.
      ++k;
      series.push_back(std::make_shared<TnPlotLine>(
          c.strikes, c.vols, c.label,
          TnPlotLine::Options{.color = TnTokens::alpha(palette(t, k), 0.55), .width = 1.1, .yAxisFormat = pct}));
    }
    if (!c.itmVols.empty())
      series.push_back(std::make_shared<TnPlotLine>(
          c.itmStrikes, c.itmVols, c.current ? "In the money" : "",
          TnPlotLine::Options{.color = t.ink4, .dashed = true, .width = 1.0, .yAxisFormat = pct}));
  }
  return {.series = std::move(series),
          .marks = {spotMark(t, spot, 1.0, true)},
          .xFormat = plotFormat(strikeFormat),
          .yFormat = pct,
          .xTitle = "Strike",
          .legend = true,
          .semanticLabel = "Volatility smile"};
}

TnPlotView::Props greekProfileChart(const QWidget* context, int colorIndex,
                                    std::vector<std::pair<QString, std::vector<double>>> curves,
                                    std::vector<double> spots, double spot) {
  const TnTokens& t = TnTokens::of(context);
  for (const auto& [label, values] : curves) aligned(qPrintable("curve " + label), spots.size(), values.size());
  std::vector<std::shared_ptr<TnPlotSeries>> series;
  // The curves take successive colours from colorIndex on. palette() wraps, so an index of 3 with
  // two curves gives entries 3 and 0.
  for (size_t k = 0; k < curves.size(); ++k)
    series.push_back(std::make_shared<TnPlotLine>(
        spots, curves[k].second, curves[k].first,
        TnPlotLine::Options{.color = palette(t, colorIndex + static_cast<int>(k)), .width = 1.6}));
  return {.series = std::move(series),
          .marks = {zeroLine(t), spotMark(t, spot, 1.0)},
          .xFormat = plotFormat(strikeFormat),
          .xTitle = "Spot",
          .height = 110,
          .legend = true,
          .semanticLabel = "Greek profile"};
}

TnPlotView::Props heatChart(const QWidget* context, HeatChartArgs a) {
  const TnTokens& t = TnTokens::of(context);
  std::vector<double> xTicks;
  // Up to 12 columns get a tick each, from 13 on every fourth does: 21 columns are ticked at
  // indices 0, 4, 8, 12, 16 and 20.
  for (size_t i = 0; i < a.xs.size(); i += a.xs.size() < 13 ? 1 : 4) xTicks.push_back(a.xs[i]);
  TnPriceScale flat(TnPriceScale::Options{.mode = TnScaleMode::linear, .topMargin = 0, .bottomMargin = 0});
  auto yTicks = a.ys;
  // The grid is moved, the axes are copied. A positive colour in the arguments replaces the
  // deltaHeat token.
  return {.series = {std::make_shared<TnHeatmap>(a.xs, a.ys, std::move(a.grid), a.valueFormat, a.valueLabel, t.bad,
                                                 a.positive ? *a.positive : t.deltaHeat)},
          .marks = {spotMark(t, a.spot, 1.2)},
          .xFormat = plotFormat(strikeFormat),
          .yFormat = std::move(a.yFormat),
          .xTitle = "Spot",
          .yTitle = a.yTitle,
          .xTicks = std::move(xTicks),
          .yTicks = std::move(yTicks),
          .height = a.height,
          .legend = false,
          .xScale = flat,
          .yScale = flat,
          .semanticLabel = "Heat map"};
}

}  // namespace tn
