// The indicators screen's numbers, apart from its widgets: the export table of the bars with every study
// output, and the "Why exact matters" comparison of the engine's exact rolling variance with float64 running
// sums over the same closes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tn_core/models.h"
#include "tn_data/parquet/writer.h"

namespace tn {
class TnStudy;
}

namespace tn::desk {

struct IndicatorsTable {
  std::vector<std::string> header;
  std::vector<std::vector<PqIn>> rows;
};
// "time", "open", "high", "low", "close", "volume", then per study and output its label (one output) or
// label + " " + output name; one row per close, time as ISO UTC with milliseconds, NaN past a short output.
IndicatorsTable indicatorsTable(const Bars& bars, const std::vector<const TnStudy*>& studies);

struct IndicatorsCompare {
  double maxAbs = 0, maxRel = 0;
  int64_t negatives = 0;
  std::vector<double> times, diffs;  // float64 − exact per bar, NaN where either is not finite
  std::optional<std::string> problem;  // set instead of the figures when the exact engine cannot take a close
};
// The exact rolling variance (window 20) of the shifted closes; throws on an engine failure.
using ExactVariance = std::function<std::vector<double>(const std::vector<double>&)>;
// x = close + 1,000,000; exact against float64RollingVariance. A close that is not a number, or whose shifted
// tick reaches 2^46, gives the problem sentence naming the first such bar (from 1) and no call.
IndicatorsCompare compareVariance(const Bars& bars, const ExactVariance& exact);

}  // namespace tn::desk
