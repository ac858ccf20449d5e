// Seeded chart data for tests, the gallery and benchmarks: a log-normal random walk of one-minute bars over
// regular trading hours (09:30–16:00 US Eastern, weekdays, from 2016-06-06) or of daily bars at 16:00.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tn_charts/data.h"

namespace tn::testing {

struct ChartData {
  std::vector<double> time, open, high, low, close, volume, bid, ask;
};

// Bid and ask are made only when `quotes` is set.
ChartData minuteBars(int64_t count, uint64_t seed = 1, bool quotes = false);
ChartData dailyBars(int64_t count, uint64_t seed = 1, bool quotes = false);

// Loads the bars and frees the input vectors (the bid/ask pair is kept).
std::shared_ptr<TnBars> loadBars(ChartData& d);
std::shared_ptr<TnValues> values(const std::vector<double>& v);

// Studies the gallery draws: a simple moving average of closes and a momentum (close − close n bars ago).
std::vector<double> movingAverage(const std::vector<double>& close, int n);
std::vector<double> momentum(const std::vector<double>& close, int n);

// UTC ms of a US Eastern wall-clock time.
double easternTime(int64_t year, unsigned month, unsigned day, int hour, int minute);

}  // namespace tn::testing
