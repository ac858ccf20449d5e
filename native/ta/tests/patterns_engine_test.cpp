// The candlestick engine: the running sums and exact averages (worked values, the first window, a wrapped
// ring, sums near 2^63), the seven routines behind every pattern entry, the lookbacks, the output mask
// of the call, streams with peek and clone against the batch on both CPU paths, the penetration parameter
// and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alloc_sweep.h"
#include "candles.h"
#include "catalogue.h"
#include "frame.h"
#include "oracle.h"
#include "panels.h"
#include "pattern_rows.h"
#include "patterns/engine.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;

CandleRing fresh_ring() {
  CandleRing r;
  std::memset(&r, 0, sizeof r);
  r.last = -1;
  r.hikkake = {-10, 0};
  return r;
}

void push(CandleRing* r, const Bar& b) {
  cdl_push(r, b.o, b.h, b.l, b.c);
}

// num/den against an exact fraction p/q.
bool equals_fraction(CandleAverage a, i128 p, i128 q) {
  return a.num * q == p * a.den;
}

TEST(CandleAverages, WorkedValuesOfTheThreeKinds) {
  // Ten bars whose bodies sum to 55, ranges to 203 and upper + lower shadows to 61.
  CandleRing r = fresh_ring();
  const int64_t body[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const int64_t range[10] = {20, 20, 20, 20, 20, 20, 20, 20, 20, 23};
  const int64_t upper[10] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 7};
  for (int i = 0; i < 10; ++i) {
    int64_t o = 1000, c = o + body[i], h = c + upper[i], l = h - range[i];
    push(&r, {o, h, l, c});
  }
  // Bar 10 is pushed; its averages cover bars 0 .. 9 only.
  push(&r, {1000, 1010, 990, 1005});
  CandleView v{&r};
  CandleAverage long_body = v.avg(kBodyLong, 10);
  EXPECT_EQ(long_body.num, 55);
  EXPECT_EQ(long_body.den, 10);
  EXPECT_FALSE(above(5, long_body));
  EXPECT_TRUE(above(6, long_body));
  CandleAverage doji = v.avg(kBodyDoji, 10);
  EXPECT_EQ(doji.num, 203);
  EXPECT_EQ(doji.den, 100);
  EXPECT_TRUE(at_most(2, doji));
  EXPECT_FALSE(at_most(3, doji));
  CandleAverage shadow = v.avg(kShadowShort, 10);
  // Upper + lower is range - body on every bar: 203 - 55.
  EXPECT_EQ(shadow.num, 148);
  EXPECT_EQ(shadow.den, 20);
  // ShadowLong and ShadowVeryLong are the bar's own body (5) and twice it.
  EXPECT_TRUE(equals_fraction(v.avg(kShadowLong, 10), 5, 1));
  EXPECT_TRUE(equals_fraction(v.avg(kShadowVeryLong, 10), 10, 1));
  // The five-bar settings over bars 5 .. 9 (ranges 20, 20, 20, 20, 23).
  EXPECT_TRUE(equals_fraction(v.avg(kNear, 10), 103, 25));
  EXPECT_TRUE(equals_fraction(v.avg(kFar, 10), 309, 25));
  EXPECT_TRUE(equals_fraction(v.avg(kEqual, 10), 103, 100));
}

TEST(CandleAverages, ShadowShortHalvesTheAverageOfBothShadows) {
  // Shadows summing to 61 over ten bars: avg 61/20, so a single shadow of 3 is short (60 < 61).
  CandleRing r = fresh_ring();
  const int64_t shadows[10] = {7, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  for (int64_t s : shadows) push(&r, {1000, 1010 + s - s / 2, 1000 - s / 2, 1010});
  push(&r, {1000, 1010, 990, 1005});
  CandleAverage a = CandleView{&r}.avg(kShadowShort, 10);
  EXPECT_EQ(a.num, 61);
  EXPECT_EQ(a.den, 20);
  EXPECT_TRUE(below(3, a));
  EXPECT_FALSE(below(4, a));
}

TEST(CandleAverages, AfterTheRingWrappedTheWindowIsThePlainMean) {
  CandleRing r = fresh_ring();
  std::vector<Bar> bars;
  for (int i = 0; i <= 40; ++i) {
    int64_t o = 5000 + 13 * i, c = o + (i * 7) % 23 - 11, h = std::max(o, c) + i % 5,
            l = std::min(o, c) - i % 3;
    bars.push_back({o, h, l, c});
    push(&r, bars.back());
  }
  CandleView v{&r};
  i128 body = 0, range = 0, shadow = 0;
  for (int i = 30; i < 40; ++i) {
    const Bar& b = bars[i];
    i128 top = std::max(b.o, b.c), bottom = std::min(b.o, b.c);
    body += top - bottom;
    range += b.h - b.l;
    shadow += (b.h - top) + (bottom - b.l);
  }
  EXPECT_TRUE(equals_fraction(v.avg(kBodyLong, 40), body, 10));
  EXPECT_TRUE(equals_fraction(v.avg(kBodyDoji, 40), range, 100));
  EXPECT_TRUE(equals_fraction(v.avg(kShadowShort, 40), shadow, 20));
  // The five-bar window 35 .. 39 straddles no wrap but reads running sums of slots 2 .. 7.
  i128 near = 0;
  for (int i = 35; i < 40; ++i) near += bars[i].h - bars[i].l;
  EXPECT_TRUE(equals_fraction(v.avg(kNear, 40), near, 25));
}

TEST(CandleAverages, RunningSumsPastTwoToTheSixtyThreeStayExact) {
  // Ranges near 2^47 over more than 2^17 bars: the running sum wraps past 2^63 and beyond 2^64.
  CandleRing r = fresh_ring();
  const int64_t big = (int64_t{1} << 46) - 1;
  const int64_t n = (int64_t{1} << 17) + 777;
  for (int64_t i = 0; i < n; ++i) {
    int64_t wobble = i % 97;
    cdl_push(&r, -big + wobble, big - wobble % 5, -big, big - wobble);
  }
  CandleView v{&r};
  int64_t j = n - 1;
  i128 body = 0, range = 0;
  for (int64_t i = j - 10; i < j; ++i) {
    int64_t wobble = i % 97;
    body += i128{big - wobble} - (-big + wobble);
    range += i128{big - wobble % 5} + big;
  }
  EXPECT_TRUE(equals_fraction(v.avg(kBodyLong, j), body, 10));
  EXPECT_TRUE(equals_fraction(v.avg(kBodyDoji, j), range, 100));
}

TEST(PatternEntries, RowsLookbacksAndSlots) {
  const CandlePatternDef* table = cdl_pattern_table();
  std::set<std::string> names;
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    SCOPED_TRACE(table[k].name);
    EXPECT_STREQ(table[k].name, kTaPatternRows[k].name);
    EXPECT_TRUE(names.insert(table[k].name).second);
    if (k > 0) {
      EXPECT_LT(std::strcmp(table[k - 1].name, table[k].name), 0);
    }
    const TaFunctionDef* def = pattern_def(table[k].name);
    ASSERT_NE(def, nullptr);
    EXPECT_FALSE(def->placeholder);
    EXPECT_EQ(def->slots.check, nullptr);
    EXPECT_EQ(def->slots.fast_batch, nullptr);
    int32_t lb = -1;
    ASSERT_EQ(tn_ta_lookback(tn_ta_find(table[k].name), nullptr, 0, &lb), 0);
    EXPECT_EQ(lb, table[k].lookback);
    EXPECT_EQ(table[k].confirm, std::string(table[k].name).rfind("CDLHIKKAKE", 0) == 0 ? 1 : 0);
    if (table[k].has_penetration) {
      // The lookback does not depend on the penetration; 0 is accepted, a negative value refused.
      for (double pen : {0.0, 0.7, 1000.0}) {
        ASSERT_EQ(tn_ta_lookback(tn_ta_find(table[k].name), &pen, 1, &lb), 0);
        EXPECT_EQ(lb, table[k].lookback);
      }
      double negative = -0.1;
      EXPECT_EQ(tn_ta_lookback(tn_ta_find(table[k].name), &negative, 1, &lb), -2);
    }
  }
  // Two of the worked lookbacks.
  int32_t lb = 0;
  ASSERT_EQ(tn_ta_lookback(tn_ta_find("CDLENGULFING"), nullptr, 0, &lb), 0);
  EXPECT_EQ(lb, 2);
  ASSERT_EQ(tn_ta_lookback(tn_ta_find("CDLXSIDEGAP3METHODS"), nullptr, 0, &lb), 0);
  EXPECT_EQ(lb, 2);
  ASSERT_EQ(tn_ta_lookback(tn_ta_find("CDLBREAKAWAY"), nullptr, 0, &lb), 0);
  EXPECT_EQ(lb, 14);
}

// tn_ta_call over the panel's OHLC columns; one output of nsym * nbar values.
std::vector<double> call(const char* name, const TaPanel& p, std::vector<double> params = {},
                         int32_t threads = 1) {
  std::vector<double> out(static_cast<size_t>(p.nsym * p.nbar), -1.0);
  double* ptr = out.data();
  IndShape shape{p.nsym, p.nbar, 100, threads};
  TaInputColumns in = p.columns();
  EXPECT_EQ(
      tn_ta_call(tn_ta_find(name), &shape, &in, params.data(), static_cast<int32_t>(params.size()), &ptr), 0)
      << name << ": " << tn_last_error();
  return out;
}

TEST(CandleAverages, ExtremeTicksOverMoreThanTwoToTheSeventeenBarsThroughTheCall) {
  // Bars alternating between two shapes with ticks near +-2^46: the running sums wrap past 2^63 many
  // times, yet every window holds the same bars, so each code repeats with period 2 to the last bar.
  const int64_t big = (int64_t{1} << 46) - 1, n = (int64_t{1} << 17) + 101;
  TaPanel p = make_panel(1, n, 0x2e46);
  for (int64_t i = 0; i < n; ++i) {
    bool even = i % 2 == 0;
    p.open[i] = even ? -big : big - 7;
    p.close[i] = even ? big - 9 : -big + 3;
    p.high[i] = big;
    p.low[i] = -big;
  }
  for (const char* name : {"CDLLONGLINE", "CDLDOJI", "CDLENGULFING", "CDLHARAMI", "CDLSPINNINGTOP"}) {
    SCOPED_TRACE(name);
    std::vector<double> got = call(name, p);
    for (int64_t i = n - 4; i < n; ++i) ASSERT_EQ(bits_of(got[i]), bits_of(got[14 + (i % 2)])) << i;
  }
}

TEST(PatternEntries, FirstValueComesExactlyAtTheLookback) {
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    const char* name = kTaPatternRows[k].name;
    SCOPED_TRACE(name);
    int32_t lb = kTaPatternRows[k].lookback;
    for (int64_t nbar : {int64_t{lb}, int64_t{lb} + 1}) {
      TaPanel p = make_panel(2, nbar, 0xcd1 + nbar);
      std::vector<double> got = call(name, p);
      for (int64_t s = 0; s < p.nsym; ++s) {
        for (int64_t b = 0; b < nbar; ++b) {
          double v = got[static_cast<size_t>(s * nbar + b)];
          if (b < lb) {
            ASSERT_EQ(bits_of(v), kQuiet) << b;
          } else {
            ASSERT_FALSE(std::isnan(v)) << b;
          }
        }
      }
    }
  }
}

// Symbol by symbol, the call equals the pattern's batch routine (masked to NaN below the lookback) for
// one and many symbols, short and long series, any thread count.
TEST(PatternEntries, CallEqualsTheBatchRoutinePerSymbol) {
  std::vector<TaPanel> panels;
  for (int64_t nsym : {1, 17}) {
    for (int64_t nbar : {1, 13, 5000}) panels.push_back(make_panel(nsym, nbar, 0x17 + nbar, 700));
  }
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    const char* name = kTaPatternRows[k].name;
    SCOPED_TRACE(name);
    int64_t lb = kTaPatternRows[k].lookback;
    const TaFunctionDef* def = pattern_def(name);
    TaParams params;
    ASSERT_EQ(ta_parse_params(def, nullptr, 0, &params), 0);
    for (const TaPanel& p : panels) {
      std::vector<double> one = call(name, p, {}, 1), many = call(name, p, {}, 7);
      ASSERT_EQ(std::memcmp(one.data(), many.data(), one.size() * 8), 0);
      std::vector<double> want(one.size());
      for (int64_t s = 0; s < p.nsym; ++s) {
        TaSeries cols{};
        size_t base = static_cast<size_t>(s * p.nbar);
        cols.open = p.open.data() + base, cols.high = p.high.data() + base;
        cols.low = p.low.data() + base, cols.close = p.close.data() + base;
        cols.out[0] = want.data() + base;
        ASSERT_EQ(def->slots.batch(&cols, &params, 100, p.nbar), 1);
        for (int64_t b = 0; b < std::min(lb, p.nbar); ++b) {
          want[base + static_cast<size_t>(b)] = std::numeric_limits<double>::quiet_NaN();
        }
      }
      ASSERT_EQ(std::memcmp(one.data(), want.data(), one.size() * 8), 0) << p.nsym << " x " << p.nbar;
    }
  }
}

bool allowed_code(double v) {
  for (double c : {-200.0, -100.0, -80.0, 0.0, 80.0, 100.0, 200.0}) {
    if (v == c) return true;
  }
  return false;
}

// A choppy panel on which many patterns fire: the batch call, a stream fed bar by bar with a peek before
// every update, and a clone taken part-way give the same bytes for every pattern on every thread count.
TEST(PatternEntries, BatchStreamPeekAndCloneAgree) {
  TaPanel panel = make_panel(3, 600, 0xca7d1e, 2000);
  std::set<std::string> fired;
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    const char* name = kTaPatternRows[k].name;
    SCOPED_TRACE(name);
    int32_t id = tn_ta_find(name);
    std::vector<double> want = call(name, panel);
    for (const char* path : {"scalar", "neon2x2"}) {
      ASSERT_EQ(tn_set_cpu_path(path), 0);
      for (int32_t threads : {1, 2, 7, 0}) {
        std::vector<double> again = call(name, panel, {}, threads);
        ASSERT_EQ(std::memcmp(again.data(), want.data(), want.size() * 8), 0) << path << " " << threads;
      }
    }
    int32_t lb = kTaPatternRows[k].lookback;
    for (size_t i = 0; i < want.size(); ++i) {
      if (static_cast<int64_t>(i % panel.nbar) >= lb) {
        ASSERT_TRUE(allowed_code(want[i])) << want[i];
        if (want[i] != 0) fired.insert(name);
      }
    }
    TaStream *s = nullptr, *c = nullptr;
    ASSERT_EQ(tn_ta_stream_create(id, panel.nsym, 100, nullptr, 0, &s), 0);
    ASSERT_EQ(tn_ta_stream_nout(s), 1);
    std::vector<int64_t> cols[4];
    for (auto& v : cols) v.resize(panel.nsym);
    std::vector<double> peek(panel.nsym), out(panel.nsym), out2(panel.nsym);
    for (int64_t b = 0; b < panel.nbar; ++b) {
      const std::vector<int64_t>* src[4] = {&panel.open, &panel.high, &panel.low, &panel.close};
      for (int j = 0; j < 4; ++j) {
        for (int64_t i = 0; i < panel.nsym; ++i) cols[j][i] = (*src[j])[i * panel.nbar + b];
      }
      TaInputColumns row{};
      row.open = cols[0].data(), row.high = cols[1].data(), row.low = cols[2].data(),
      row.close = cols[3].data();
      ASSERT_EQ(tn_ta_stream_peek(s, &row, peek.data()), 0);
      ASSERT_EQ(tn_ta_stream_peek(s, &row, peek.data()), 0);
      ASSERT_EQ(tn_ta_stream_update(s, &row, out.data()), 0);
      ASSERT_EQ(std::memcmp(peek.data(), out.data(), out.size() * 8), 0) << b;
      if (c) {
        ASSERT_EQ(tn_ta_stream_update(c, &row, out2.data()), 0);
        ASSERT_EQ(std::memcmp(out2.data(), out.data(), out.size() * 8), 0) << b;
      }
      if (b == 45) {
        ASSERT_EQ(tn_ta_stream_clone(s, &c), 0);
      }
      for (int64_t i = 0; i < panel.nsym; ++i) {
        ASSERT_EQ(bits_of(out[i]), bits_of(want[static_cast<size_t>(i * panel.nbar + b)])) << b;
      }
    }
    tn_ta_stream_free(s);
    tn_ta_stream_free(c);
  }
  // The walk is choppy enough that the comparison is not one of zeros only.
  std::printf("patterns firing on the panel: %zu\n", fired.size());
  EXPECT_GE(fired.size(), 20u);
}

TEST(PatternEntries, SlotsByHandCloneAndCopyCarryEveryField) {
  TaPanel panel = make_panel(1, 300, 0x5107, 3000);
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    const TaFunctionDef* def = pattern_def(kTaPatternRows[k].name);
    SCOPED_TRACE(def->name);
    TaParams p;
    ASSERT_EQ(ta_parse_params(def, nullptr, 0, &p), 0);
    TaSeries s{};
    s.open = panel.open.data(), s.high = panel.high.data(), s.low = panel.low.data(),
    s.close = panel.close.data();
    std::vector<double> batch(panel.nbar), zero(panel.nbar, -1.0);
    s.out[0] = batch.data();
    s.out[2] = zero.data();
    ASSERT_EQ(def->slots.batch(&s, &p, 100, panel.nbar), 1);
    for (double z : zero) ASSERT_EQ(z, 0.0);
    void* st = def->slots.create(&p, 100);
    void* other = def->slots.create(&p, 100);
    ASSERT_NE(st, nullptr);
    for (int64_t b = 0; b < panel.nbar; ++b) {
      TaRow row{};
      row.open = panel.open[b], row.high = panel.high[b], row.low = panel.low[b], row.close = panel.close[b];
      if (b == 150) {
        // Copy onto itself changes nothing; copy onto another ring and carry on from there.
        ASSERT_EQ(def->slots.copy(st, st), 0);
        ASSERT_EQ(def->slots.copy(other, st), 0);
        std::swap(st, other);
      }
      double out[kTaMaxOutputs] = {0, 0, 0, 0};
      def->slots.update(st, &row, out);
      ASSERT_EQ(bits_of(out[0]), bits_of(batch[b])) << b;
    }
    def->slots.free(st);
    def->slots.free(other);
    def->slots.free(nullptr);
  }
}

TEST(PatternEntries, ZeroBarsAndAbsentColumns) {
  const TaFunctionDef* def = pattern_def("CDLDOJI");
  TaParams p;
  ASSERT_EQ(ta_parse_params(def, nullptr, 0, &p), 0);
  double sentinel = -7;
  TaSeries s{};
  s.out[0] = &sentinel;
  EXPECT_EQ(def->slots.batch(&s, &p, 1, 0), 1);
  EXPECT_EQ(sentinel, -7);
  // Only close bound: open, high and low read 0 on every bar.
  std::vector<int64_t> close(12, 1000);
  std::vector<double> out(12, -1);
  s.close = close.data();
  s.out[0] = out.data();
  EXPECT_EQ(def->slots.batch(&s, &p, 1, 12), 1);
  // A body of 1000 against ranges of 0 (avg(BodyDoji) = 0) is no doji; with open bound too, O = C and the
  // body 0 <= 0 is one.
  EXPECT_EQ(out[11], 0.0);
  std::vector<int64_t> open(12, 1000);
  s.open = open.data();
  EXPECT_EQ(def->slots.batch(&s, &p, 1, 12), 1);
  EXPECT_EQ(out[11], 100.0);
  for (int b = 0; b < 10; ++b) EXPECT_EQ(out[b], 0.0) << b;
}

TEST(PatternEntries, IllFormedBarsAreTakenAsTheyCome) {
  // High and low swapped, opens outside the range: negative shadows and ranges, no error, only codes.
  TaPanel p = make_panel(2, 300, 0x111f, 5000);
  std::swap(p.high, p.low);
  for (size_t i = 0; i < p.open.size(); i += 3) p.open[i] += 50;
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    SCOPED_TRACE(kTaPatternRows[k].name);
    std::vector<double> got = call(kTaPatternRows[k].name, p);
    for (size_t i = 0; i < got.size(); ++i) {
      if (static_cast<int64_t>(i % p.nbar) >= kTaPatternRows[k].lookback) {
        ASSERT_TRUE(allowed_code(got[i])) << got[i];
      }
    }
  }
}

TEST(PatternEntries, ShortInputsAreAllNaN) {
  // CDLBREAKAWAY over exactly its 14-bar lookback: every output NaN.
  TaPanel p = make_panel(1, 14, 0xb4e);
  for (double v : call("CDLBREAKAWAY", p)) EXPECT_EQ(bits_of(v), kQuiet);
  TaPanel one = make_panel(1, 1, 0x1);
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    EXPECT_EQ(bits_of(call(kTaPatternRows[k].name, one)[0]), kQuiet) << kTaPatternRows[k].name;
  }
}

// Every allocation of a pattern stream's create, clone and peek fails once in turn: -4 with the export's
// message and nothing left behind (the sanitizer build checks for leaks).
class PatternAllocation : public tn::ta::testing::AllocationSweepTest {};

template <class Op>
void sweep(const char* message, Op op) {
  tn::ta::testing::sweep_allocations(message, op, 50);
}

TEST_F(PatternAllocation, StreamCreateCloneAndPeekOfEveryPattern) {
  std::vector<int64_t> o = {1000, 1010, 999}, h = {1005, 1011, 1012}, l = {995, 999, 998},
                       c = {1002, 1000, 1011};
  for (int32_t k = 0; k < kTaPatternCount; ++k) {
    int32_t id = tn_ta_find(kTaPatternRows[k].name);
    SCOPED_TRACE(kTaPatternRows[k].name);
    sweep("ta_stream_create: out of memory", [&] {
      TaStream* s = nullptr;
      int32_t rc = tn_ta_stream_create(id, 3, 1, nullptr, 0, &s);
      tn_ta_stream_free(s);
      return rc;
    });
    TaStream* s = nullptr;
    ASSERT_EQ(tn_ta_stream_create(id, 3, 1, nullptr, 0, &s), 0);
    TaInputColumns row{};
    row.open = o.data(), row.high = h.data(), row.low = l.data(), row.close = c.data();
    double out[3];
    ASSERT_EQ(tn_ta_stream_update(s, &row, out), 0);
    sweep("ta_stream_clone: out of memory", [&] {
      TaStream* copy = nullptr;
      int32_t rc = tn_ta_stream_clone(s, &copy);
      tn_ta_stream_free(copy);
      return rc;
    });
    sweep("ta_stream_peek: out of memory", [&] { return tn_ta_stream_peek(s, &row, out); });
    tn_ta_stream_free(s);
  }
}

}  // namespace
