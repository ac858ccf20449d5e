/*
 * Makes the demo bars from one small seeded generator, so the same seed and set give the same
 * prices. Each draw advances the shared state, which makes the number and order of draws part of
 * the result. fill rewinds the generator, walks the weekdays making bars, then adds the quotes in
 * a second pass. nextPrice carries on from the state and the last close that fill leaves behind.
 */
#include "synthetic_feed.h"

#include <algorithm>
#include <cmath>

#include "tn_charts/data.h"
#include "tn_core/time.h"

namespace tn {

namespace {

struct SetInfo {
  int64_t bars;
  int y;
  unsigned m, d;
  double vol, period, volume, spread;
  bool intraday;
};

SetInfo infoOf(DemoSet s) {
  switch (s) {
    case DemoSet::daily: return {504, 2024, 12, 2, 0.012, 60, 1200000, 0.0006, false};
    case DemoSet::minutes: return {3900, 2026, 11, 17, 0.0009, 900, 40000, 0.00008, true};
    case DemoSet::million: return {1000000, 2016, 6, 6, 0.0009, 900, 40000, 0.00008, true};
  }
  // Reached for a value outside the enum, which gets the daily figures.
  return {504, 2024, 12, 2, 0.012, 60, 1200000, 0.0006, false};
}

constexpr int64_t kDayMs = 86400000;

}  // namespace

const char* demoSetLabel(DemoSet s) {
  switch (s) {
    case DemoSet::daily: return "Daily, 2 years";
    case DemoSet::minutes: return "1 minute, 10 sessions";
    case DemoSet::million: return "1 minute, 1,000,000 bars";
  }
  return "";
}

const char* demoSetKey(DemoSet s) {
  switch (s) {
    case DemoSet::daily: return "daily";
    case DemoSet::minutes: return "minutes";
    case DemoSet::million: return "million";
  }
  return "";
}

int64_t demoSetBars(DemoSet s) { return infoOf(s).bars; }

double cents(double x) { return std::round(x / 0.01) * 0.01; }

// The state has 31 bits, so x_ + 1 runs from 1 to 2147483648 and the result lies strictly between
// 0 and 1. g relies on that, since it takes the logarithm of a draw.
double SyntheticFeed::u() {
  x_ = (x_ * 1103515245u + 12345u) & 0x7fffffffu;
  return static_cast<double>(x_ + 1) / 2147483649.0;
}

// A normal deviate by the Box–Muller method, using two draws. They are named because the order of
// two calls within one expression is not fixed.
double SyntheticFeed::g() {
  const double a = u();
  const double b = u();
  return std::sqrt(-2 * std::log(a)) * std::cos(6.283185307179586 * b);
}

double SyntheticFeed::nextPrice() {
  last_ = cents(last_ * std::exp(g() * 0.00035));
  return last_;
}

FeedColumns SyntheticFeed::fill(DemoSet set) {
  reset();
  const SetInfo s = infoOf(set);
  FeedColumns c;
  for (auto* v : {&c.time, &c.open, &c.high, &c.low, &c.close, &c.volume, &c.bid, &c.ask})
    v->reserve(static_cast<size_t>(s.bars));
  int64_t d = daysFromCivil(s.y, s.m, s.d);
  int64_t m = 0;
  double prev = 412.5;
  // Day 0 is 1 January 1970, a Thursday, and gives 4; so 0 is Sunday and 6 is Saturday.
  auto weekday = [](int64_t day) { return ((day + 4) % 7 + 7) % 7; };
  for (int64_t i = 0; i < s.bars; ++i) {
    while (weekday(d) == 0 || weekday(d) == 6) ++d;
    double t;
    if (s.intraday) {
      // The offset is taken at 14:30 UTC of the day. At an offset of −5 hours, the 9:30 opening
      // then falls at 14:30 UTC.
      const int64_t e = UsEastern::offsetMs(d * kDayMs + 52200000);
      t = static_cast<double>(d * kDayMs + 34200000 - e + m * 60000);
      // Minutes 0 to 389 make one session, 9:30 to 15:59, so 3900 bars fill ten sessions.
      if (m == 389) {
        ++d;
        m = 0;
      } else {
        ++m;
      }
    } else {
      t = static_cast<double>(d * kDayMs + 75600000);
      ++d;
    }
    const double drift = std::sin(static_cast<double>(i) / s.period) * 0.00012;
    const double z = g();
    const double close = cents(prev * std::exp(drift + s.vol * z));
    const double w = s.vol * 0.45;
    // Each bar opens at the previous close. Starting from the larger and the smaller of open and
    // close keeps both within the high and the low.
    const double high = cents(std::max(prev, close) * (1 + w * u()));
    const double low = cents(std::min(prev, close) * (1 - w * u()));
    const double a = u();
    const double b = u();
    // With a and b both 0.5, a daily bar gets 1200000 × 0.85 = 1020000. A b below 0.04 adds 2.5
    // times the base volume.
    const double volume = std::round(s.volume * (a + 0.35 + (b < 0.04 ? 2.5 : 0)));
    c.time.push_back(t);
    c.open.push_back(prev);
    c.high.push_back(high);
    c.low.push_back(low);
    c.close.push_back(close);
    c.volume.push_back(volume);
    prev = close;
  }
  // Quotes are drawn after all the bars; drawing them in the loop above would change every bar
  // after the first.
  for (double close : c.close) {
    // The distance from the close to each side, at least one cent: a minute bar at 412.50 with a
    // draw of 0.5 gives 0.0495, rounded to 0.05.
    const double sp = cents(std::max(0.01, close * s.spread * (1 + u())));
    c.bid.push_back(close - sp);
    c.ask.push_back(close + sp);
  }
  last_ = prev;
  return c;
}

}  // namespace tn
