// The seeded synthetic XYZ bars of the charts screen: daily or one-minute bars with a bid and an ask, the
// same on every load, and the streaming step that continues them.
#pragma once

#include <cstdint>
#include <vector>

namespace tn {

enum class DemoSet { daily, minutes, million };
const char* demoSetLabel(DemoSet s);  // "Daily, 2 years", …
const char* demoSetKey(DemoSet s);    // "daily", "minutes", "million"
int64_t demoSetBars(DemoSet s);

// Plain columns of one fill, in chart times (UTC epoch milliseconds).
struct FeedColumns {
  std::vector<double> time, open, high, low, close, volume, bid, ask;
};

class SyntheticFeed {
 public:
  explicit SyntheticFeed(uint64_t seed = 11) : seed_(seed), x_(seed & 0x7fffffff) {}

  // Resets the generator to the seed, then makes the set's bars and quotes; last() is the last close.
  FeedColumns fill(DemoSet set);
  double u();
  double g();
  // The next streamed price, continuing from the last close.
  double nextPrice();
  double last() const { return last_; }
  void reset() { x_ = seed_ & 0x7fffffff; }

 private:
  uint64_t seed_, x_;
  double last_ = 0;
};

// round(x ÷ 0.01) × 0.01 in this order.
double cents(double x);

}  // namespace tn
