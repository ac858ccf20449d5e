// The charts screen's start option TN_CHARTS: comma-separated key=value pieces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "synthetic_feed.h"
#include "tn_charts/scales.h"
#include "tn_charts/series.h"

namespace tn {

struct ChartsOptions {
  TnCandleStyle style = TnCandleStyle::candles;
  DemoSet set = DemoSet::minutes;
  TnScaleMode scale = TnScaleMode::linear;
  bool band = false, stream = false, bench = false, picker = false, draw = false;
  std::string studies = "EMA:20,BBANDS,RSI,MACD";
  std::optional<double> cross;  // fraction of the plot width
  // The option named these itself: they win over the choices the screen kept from the last run.
  bool styleGiven = false, setGiven = false, studiesGiven = false;
};

ChartsOptions parseChartsOption(const std::optional<std::string>& text);

// The names the option and the kept settings use ("candles", "heikinAshi", …; "daily", "million", …).
std::optional<TnCandleStyle> candleStyleNamed(std::string_view name);
const char* candleStyleName(TnCandleStyle style);
std::optional<DemoSet> demoSetNamed(std::string_view name);

}  // namespace tn
