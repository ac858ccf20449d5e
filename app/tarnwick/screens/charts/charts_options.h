// The charts screen's start option TN_CHARTS: comma-separated key=value pieces.
#pragma once

#include <optional>
#include <string>

#include "synthetic_feed.h"
#include "tn_charts/src/scales.h"
#include "tn_charts/src/series.h"

namespace tn {

struct ChartsOptions {
  TnCandleStyle style = TnCandleStyle::candles;
  DemoSet set = DemoSet::minutes;
  TnScaleMode scale = TnScaleMode::linear;
  bool band = false, stream = false, bench = false, picker = false, draw = false;
  std::string studies = "EMA:20,BBANDS,RSI,MACD";
  std::optional<double> cross;  // fraction of the plot width
};

ChartsOptions parseChartsOption(const std::optional<std::string>& text);

}  // namespace tn
