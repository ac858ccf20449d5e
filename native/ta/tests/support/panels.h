// Seeded panels for the technical-analysis tests, tools and benchmark: well-formed OHLCV bars (low <= open,
// close <= high, positive volumes), a second series x1, real0 values, bid/ask with sizes, sessions and
// periods, with ticks either small or near +-2^45. The generator is a fixed 64-bit mix, so every machine
// and build sees the same numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick.h"

namespace tn::ta::testing {

struct SplitMix {
  uint64_t s;
  explicit SplitMix(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int64_t in(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

struct TaPanel {
  int64_t nsym = 0, nbar = 0;
  std::vector<int64_t> open, high, low, close, volume, x1, bid, ask, bid_size, ask_size;
  std::vector<double> real0, real1, periods;
  std::vector<int32_t> session;

  // Columns of the whole panel; x0 left to its default column.
  TaInputColumns columns() const {
    TaInputColumns c{};
    c.open = open.data();
    c.high = high.data();
    c.low = low.data();
    c.close = close.data();
    c.volume = volume.data();
    c.x1 = x1.data();
    c.real0 = real0.data();
    c.real1 = real1.data();
    c.periods = periods.data();
    c.bid = bid.data();
    c.ask = ask.data();
    c.bid_size = bid_size.data();
    c.ask_size = ask_size.data();
    c.session = session.data();
    return c;
  }
};

// A random walk per symbol around `base` ticks (base near 2^45 exercises the large-tick paths).
inline TaPanel make_panel(int64_t nsym, int64_t nbar, uint64_t seed, int64_t base = 100000) {
  TaPanel p;
  p.nsym = nsym;
  p.nbar = nbar;
  size_t n = static_cast<size_t>(nsym * nbar);
  for (auto* v : {&p.open, &p.high, &p.low, &p.close, &p.volume, &p.x1, &p.bid, &p.ask, &p.bid_size, &p.ask_size}) {
    v->resize(n);
  }
  p.real0.resize(n);
  p.real1.resize(n);
  p.periods.resize(n);
  p.session.resize(static_cast<size_t>(nbar));
  SplitMix r(seed);
  int64_t step = base / 1000 + 1;
  for (int64_t s = 0; s < nsym; ++s) {
    int64_t last = base + r.in(-step * 10, step * 10);
    for (int64_t b = 0; b < nbar; ++b) {
      size_t i = static_cast<size_t>(s * nbar + b);
      int64_t open = last, close = last + r.in(-step, step);
      int64_t hi = (open > close ? open : close) + r.in(0, step), lo = (open < close ? open : close) - r.in(0, step);
      p.open[i] = open;
      p.close[i] = close;
      p.high[i] = hi;
      p.low[i] = lo;
      p.volume[i] = r.in(1, 1000000);
      p.x1[i] = base + r.in(-step * 20, step * 20);
      p.bid[i] = close - r.in(1, 5);
      p.ask[i] = close + r.in(1, 5);
      p.bid_size[i] = r.in(1, 500);
      p.ask_size[i] = r.in(1, 500);
      p.real0[i] = (r.unit() - 0.5) * 8.0;
      p.real1[i] = r.unit();
      p.periods[i] = static_cast<double>(r.in(2, 30));
      last = close;
    }
  }
  for (int64_t b = 0; b < nbar; ++b) p.session[static_cast<size_t>(b)] = static_cast<int32_t>(b / 390);
  return p;
}

}  // namespace tn::ta::testing
