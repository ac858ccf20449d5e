/*
 * Generates repeatable market-like series for tests from a seed, and loads them into the chart's
 * own containers. One random walk fills the columns, while the minute and daily generators only
 * supply the time of each bar. The indicator helpers work on a plain close column and mark bars
 * without enough history as NaN.
 */
#include "tn_charts/testing/chart_data.h"

#include <cmath>

#include "tn_core/rng.h"
#include "tn_core/time.h"

namespace tn::testing {

double easternTime(int64_t year, unsigned month, unsigned day, int hour, int minute) {
  // The wall-clock time is first counted as if it were UTC. Adding 5 hours (18,000,000 ms) gives
  // an instant close enough to the real one to look up the offset: 9:30 in June probes 14:30 UTC,
  // finds −4 h and yields 13:30 UTC.
  const int64_t local = daysFromCivil(year, month, day) * 86'400'000 + (hour * 60 + minute) * int64_t{60'000};
  return static_cast<double>(local - UsEastern::offsetMs(local + 18'000'000));
}

namespace {

// Each bar opens at the previous close, the first at 100. Quotes take one extra random draw per
// bar, so the same seed gives different prices from the second bar on when they are switched on.
void walk(ChartData& d, int64_t count, uint64_t seed, bool quotes, double sigma, auto&& nextTime) {
  SplitMix64 rng(seed);
  for (auto* v : {&d.time, &d.open, &d.high, &d.low, &d.close, &d.volume}) v->resize(static_cast<size_t>(count));
  if (quotes) {
    d.bid.resize(static_cast<size_t>(count));
    d.ask.resize(static_cast<size_t>(count));
  }
  double price = 100;
  for (int64_t i = 0; i < count; ++i) {
    const auto k = static_cast<size_t>(i);
    const double open = price;
    const double close = open * std::exp(sigma * rng.z());
    d.time[k] = nextTime(i);
    d.open[k] = open;
    d.close[k] = close;
    d.high[k] = std::max(open, close) * (1 + sigma * 0.6 * rng.u());
    d.low[k] = std::min(open, close) * (1 - sigma * 0.6 * rng.u());
    d.volume[k] = std::floor(2000 * std::exp(0.7 * rng.z()));
    if (quotes) {
      const double half = close * (0.00005 + 0.0001 * rng.u());
      d.bid[k] = close - half;
      d.ask[k] = close + half;
    }
    price = close;
  }
}

}  // namespace

ChartData minuteBars(int64_t count, uint64_t seed, bool quotes) {
  ChartData d;
  int64_t day = daysFromCivil(2016, 6, 6);
  int minute = 0;
  walk(d, count, seed, quotes, 0.0012, [&](int64_t) {
    // A session has 390 bars, 9:30 to 15:59. Day 0 is a Thursday, so (day + 4) % 7 is 0 on Sunday
    // and 6 on Saturday, and both are skipped.
    if (minute == 390) {
      minute = 0;
      do ++day;
      while ((day + 4) % 7 == 0 || (day + 4) % 7 == 6);
    }
    const CivilDate c = civilFromDays(day);
    const double t = easternTime(c.year, c.month, c.day, 9, 30) + minute * 60'000.0;
    ++minute;
    return t;
  });
  return d;
}

ChartData dailyBars(int64_t count, uint64_t seed, bool quotes) {
  ChartData d;
  // Starts a day early because the callback advances before it reads the day; the first bar is
  // Monday 6 June.
  int64_t day = daysFromCivil(2016, 6, 6) - 1;
  walk(d, count, seed, quotes, 0.015, [&](int64_t) {
    do ++day;
    while ((day + 4) % 7 == 0 || (day + 4) % 7 == 6);
    const CivilDate c = civilFromDays(day);
    return easternTime(c.year, c.month, c.day, 16, 0);
  });
  return d;
}

std::shared_ptr<TnBars> loadBars(ChartData& d) {
  auto bars = std::make_shared<TnBars>();
  bars->load(d.time, d.open, d.high, d.low, d.close, std::span<const double>(d.volume));
  // Swapping with an empty vector releases the memory, which clear() would not. The close column
  // stays for the indicator helpers, as do any quotes.
  for (auto* v : {&d.time, &d.open, &d.high, &d.low, &d.volume}) std::vector<double>().swap(*v);
  return bars;
}

std::shared_ptr<TnValues> values(const std::vector<double>& v) {
  auto out = std::make_shared<TnValues>();
  out->load(v);
  return out;
}

std::vector<double> movingAverage(const std::vector<double>& close, int n) {
  std::vector<double> out(close.size(), std::nan(""));
  double sum = 0;
  for (size_t i = 0; i < close.size(); ++i) {
    sum += close[i];
    // Drops the value that leaves the window. With n = 3, index 3 removes close[0]; the first
    // average appears at index 2.
    if (i >= static_cast<size_t>(n)) sum -= close[i - static_cast<size_t>(n)];
    if (i + 1 >= static_cast<size_t>(n)) out[i] = sum / n;
  }
  return out;
}

std::vector<double> momentum(const std::vector<double>& close, int n) {
  std::vector<double> out(close.size(), std::nan(""));
  for (size_t i = static_cast<size_t>(n); i < close.size(); ++i) out[i] = close[i] - close[i - static_cast<size_t>(n)];
  return out;
}

}  // namespace tn::testing
