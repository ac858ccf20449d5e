/*
 * Turns bars and study outputs into plain numbers for the screen to export or draw, keeping no
 * state between calls. Both functions take their row count from the closes and fill a short column
 * with NaN or null. The comparison checks every close before it calls the exact engine once, and
 * lets the engine's exceptions reach the caller.
 */
#include "desktop/screens/indicators/indicators_model.h"

#include <cmath>

#include "tn_charts_finance/studies.h"
#include "tn_core/float_variance.h"
#include "tn_core/time.h"

namespace tn::desk {

IndicatorsTable indicatorsTable(const Bars& bars, const std::vector<const TnStudy*>& studies) {
  IndicatorsTable t;
  t.header = {"time", "open", "high", "low", "close", "volume"};
  for (const TnStudy* s : studies) {
    const TaFunctionInfo& fn = s->function();
    const std::string label = studyLabel(fn, s->params());
    // A study with more outputs than the catalogue names falls back to the bare label for the
    // extra ones, so fn.outputs is not read past its end.
    for (std::size_t i = 0; i < s->outputs().size(); ++i)
      t.header.push_back(s->outputs().size() == 1 || i >= fn.outputs.size() ? label
                                                                            : label + " " + fn.outputs[i].name);
  }
  const std::size_t n = bars.close.size();
  const auto cell = [](const std::vector<double>& col, std::size_t i) {
    return i < col.size() ? col[i] : std::nan("");
  };
  t.rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<PqIn> row;
    const double ms = cell(bars.time, i);
    // Casting NaN or a huge double to int64_t is undefined, hence both tests. At the 4e14 limit
    // the product is 4e17, which still fits.
    row.emplace_back(std::isfinite(ms) && std::fabs(ms) < 4e14 ? PqIn(isoUtc(Time(std::chrono::microseconds(
                                                          static_cast<int64_t>(ms) * 1000)), 3))
                                       : PqIn(std::monostate{}));
    for (const auto* col : {&bars.open, &bars.high, &bars.low, &bars.close, &bars.volume})
      row.emplace_back(cell(*col, i));
    // Same nesting as the header loop, so each value lands under its own name.
    for (const TnStudy* s : studies)
      for (const auto& out : s->outputs())
        row.emplace_back(static_cast<int64_t>(i) < out->length() ? out->at(static_cast<int64_t>(i)) : std::nan(""));
    t.rows.push_back(std::move(row));
  }
  return t;
}

IndicatorsCompare compareVariance(const Bars& bars, const ExactVariance& exact) {
  IndicatorsCompare c;
  std::vector<double> x;
  x.reserve(bars.close.size());
  for (std::size_t i = 0; i < bars.close.size(); ++i) {
    const double v = bars.close[i] + 1'000'000;
    const double tick = std::round(v * 100);  // the engine's tick: halves away from zero
    // A close of 450.25 gives v = 1000450.25 and tick 100045025, far below 2^46 (about 7.04e13).
    if (!std::isfinite(tick) || std::fabs(tick) >= 0x1p46) {
      c.problem = "The exact engine needs every close to be a number below about 7.0e11; bar " +
                  std::to_string(i + 1) + " is not.";
      return c;
    }
    x.push_back(v);
  }
  const std::vector<double> e = exact(x);
  const std::vector<double> f = float64RollingVariance(x);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double ei = i < e.size() ? e[i] : std::nan("");
    const double fi = i < f.size() ? f[i] : std::nan("");
    c.times.push_back(i < bars.time.size() ? bars.time[i] : std::nan(""));
    if (!std::isfinite(ei) || !std::isfinite(fi)) {
      // The NaN keeps diffs as long as times and leaves the figures untouched.
      c.diffs.push_back(std::nan(""));
      continue;
    }
    const double d = fi - ei;
    c.diffs.push_back(d);
    c.maxAbs = std::max(c.maxAbs, std::fabs(d));
    // A window of equal closes has variance 0 and no relative error.
    if (ei > 0) c.maxRel = std::max(c.maxRel, std::fabs(d) / ei);
    if (fi < 0) ++c.negatives;
  }
  return c;
}

}  // namespace tn::desk
