// Where grid lines and axis labels go, and how chart numbers and times are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tn_charts/scales.h"

class TnTimeline;

struct TnTimeTick {
  int64_t index;
  int weight;
  double x;
};

namespace tn {
using ::TnTimeTick;

// Tick prices of a scale in increasing order, about minGap pixels apart or more; returns the step (0 for
// the logarithmic ladders and decades).
double priceTicks(const TnPriceScale& scale, std::vector<double>& out, double minGap);
double niceStep(double x);
void timeTicks(const TnTimeline& timeline, const TnTimeScale& timeScale, std::vector<TnTimeTick>& out);

std::string timeLabel(int64_t local, int weight, bool intraday);
std::string timeLabelFull(int64_t local, bool intraday);
std::string weekdayName(int64_t ms);
std::string formatPrice(int decimals, double value);
std::string formatCompact(double value);
int decimalsFor(double step);

namespace detail {
bool spacingOk(const TnPriceScale& scale, const std::vector<double>& ticks, double minGap);
std::string two(int n);
}  // namespace detail

}  // namespace tn
