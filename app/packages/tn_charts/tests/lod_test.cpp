/*
 * Checks the min/max pyramid and the weight pyramid, which answer range queries from blocks of 32,
 * against plain scans of the same data. A pyramid reads a buffer owned by the caller, so a test
 * fills the buffer and calls rebuild(), or writes one element and then calls touch() with its
 * index. Lengths are chosen around 32, 1024 and 32,768, where a further level appears. The last
 * test repeats the same queries between writes, to catch remembered answers that have gone stale.
 */
#include "tn_charts/lod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "tn_charts/data.h"
#include "tn_core/rng.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The reference answer: both ends are clipped to the data and NaN is skipped because its
// comparisons are false. An empty or all-NaN range gives +infinity and -infinity.
tn::TnRange scan(const std::vector<double>& v, int64_t a, int64_t b) {
  tn::TnRange r{INFINITY, -INFINITY};
  for (int64_t i = std::max<int64_t>(a, 0); i <= std::min<int64_t>(b, static_cast<int64_t>(v.size()) - 1); ++i) {
    if (v[static_cast<size_t>(i)] < r.min) r.min = v[static_cast<size_t>(i)];
    if (v[static_cast<size_t>(i)] > r.max) r.max = v[static_cast<size_t>(i)];
  }
  return r;
}

std::vector<double> withNaNRuns(size_t n, tn::SplitMix64& rng) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = rng.z() * 100;
  // 97 is three blocks of 32 plus one, so each run starts one place further into its block.
  for (size_t i = 0; i < n; i += 97)
    for (size_t j = i; j < std::min(n, i + 1 + static_cast<size_t>(rng.u() * 70)); ++j) v[j] = kNaN;
  return v;
}

TEST(MinMaxPyramid, RangesEqualBruteForceAcrossLengths) {
  tn::SplitMix64 rng(3);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n = 1000; n <= 1100; n += 7) lengths.push_back(n);
  for (size_t n = 32'760; n <= 32'800; n += 5) lengths.push_back(n);
  for (size_t n : lengths) {
    const std::vector<double> v = withNaNRuns(n, rng);
    tn::F64Buf buf;
    buf.addAll(v);
    tn::MinMaxPyramid p(buf);
    p.rebuild();
    for (int q = 0; q < 60; ++q) {
      // The start can be negative and the end can fall up to ten before it, so reversed ranges are
      // tried as well.
      const auto a = static_cast<int64_t>(rng.u() * static_cast<double>(n + 40)) - 20;
      const auto b = a + static_cast<int64_t>(rng.u() * static_cast<double>(n + 40)) - 10;
      const tn::TnRange want = scan(v, a, b), got = p.range(a, b);
      ASSERT_EQ(got.min, want.min) << n << " " << a << " " << b;
      ASSERT_EQ(got.max, want.max) << n << " " << a << " " << b;
    }
  }
}

TEST(MinMaxPyramid, EdgeRanges) {
  tn::F64Buf buf;
  for (int i = 0; i < 100; ++i) buf.add(i);
  tn::MinMaxPyramid p(buf);
  p.rebuild();
  const tn::TnRange e = p.range(5, 3);
  EXPECT_EQ(e.min, INFINITY);
  EXPECT_EQ(e.max, -INFINITY);
  EXPECT_EQ(p.range(-10, 500).min, 0);
  // Clipping turns -10 to 500 into 0 to 99.
  EXPECT_EQ(p.range(-10, 500).max, 99);
  tn::F64Buf nan;
  for (int i = 0; i < 70; ++i) nan.add(kNaN);
  tn::MinMaxPyramid q(nan);
  q.rebuild();
  EXPECT_EQ(q.range(0, 69).min, INFINITY);
  EXPECT_EQ(q.range(3, 40).max, -INFINITY);
}

TEST(MinMaxPyramid, TouchCreatesLevelsWithSlackCapacity) {
  tn::F64Buf buf;
  tn::MinMaxPyramid p(buf);
  for (int64_t i = 0; i < 32'769; ++i) {
    buf.add(static_cast<double>(i % 1000));
    p.touch(i);
    if (i + 1 == 32 || i + 1 == 1024 || i + 1 == 32'768) {
      // A level is added once the layer below has more than 32 entries. 1024 elements make exactly
      // 32 blocks and stay at one level; element 1025 starts a 33rd block and brings the second.
      EXPECT_EQ(p.levelCount(), i + 1 == 32 ? 0 : i + 1 == 1024 ? 1 : 2);
    }
    if (i + 1 == 33) {
      ASSERT_EQ(p.levelCount(), 1);
      EXPECT_EQ(p.mins(1).length(), 2);
      EXPECT_EQ(p.mins(1).capacity(), 2 + 1 + 16);
    }
    if (i + 1 == 1025) {
      ASSERT_EQ(p.levelCount(), 2);
      EXPECT_EQ(p.mins(2).length(), 2);
      EXPECT_EQ(p.mins(2).capacity(), 19);
    }
  }
  ASSERT_EQ(p.levelCount(), 3);
  EXPECT_EQ(p.mins(3).length(), 2);
  // 32,769 elements fill 1024 blocks and start one more.
  EXPECT_EQ(p.mins(1).length(), 1025);
  EXPECT_EQ(p.range(0, 32'768).max, 999);
  // Writing below the minimum and touching shows in every range containing it.
  buf[500] = -7;
  // touch() must come after the write, since it takes the new value from the buffer.
  p.touch(500);
  EXPECT_EQ(p.range(0, 32'768).min, -7);
  // This range has one element on either side of a full block and lies clear of index 500, so the
  // -7 must not reach it.
  EXPECT_EQ(p.range(31, 64).min, 31);
  EXPECT_EQ(p.range(400, 600).min, -7);
}

TEST(MaxU8Pyramid, EachFindsWeightsAndStops) {
  tn::SplitMix64 rng(9);
  for (int64_t n : {0, 31, 33, 1100, 40'000}) {
    tn::U8Buf src;
    for (int64_t i = 0; i < n; ++i) {
      uint8_t w = static_cast<uint8_t>(1 + rng.u() * 3);
      // About one weight in a hundred is 8 or more, so a high threshold can pass over many blocks.
      if (rng.u() < 0.01) w = static_cast<uint8_t>(8 + rng.u() * 3);
      if (rng.u() < 0.3) w |= 128;  // the gap flag never lifts a block
      src.add(w);
    }
    tn::MaxU8Pyramid p(src);
    p.rebuild();
    for (int minWeight : {1, 4, 8, 10}) {
      std::vector<int64_t> got, want;
      p.each(-5, n + 5, minWeight, [&](int64_t i) {
        got.push_back(i);
        return true;
      });
      for (int64_t i = 0; i < n; ++i)
        if ((src[i] & 127) >= minWeight) want.push_back(i);
      ASSERT_EQ(got, want) << n << " " << minWeight;
    }
    int calls = 0;
    p.each(0, n - 1, 1, [&](int64_t) {
      ++calls;
      return false;
    });
    // Returning false ends the walk after its first hit; an empty source gives no call at all.
    EXPECT_EQ(calls, n > 0 ? 1 : 0);
  }
}

TEST(MaxU8Pyramid, RegapLeavesTheDayBoundariesFindable) {
  auto bars = std::make_shared<tn::TnBars>();
  // Three days of 10-minute bars, then a bar 5 minutes later that halves the smallest gap.
  std::vector<int64_t> days;
  for (int d = 0; d < 3; ++d)
    for (int k = 0; k < 40; ++k) {
      const double t = 1.7e12 + d * 86'400'000.0 + k * 600'000.0;
      bars->put(t, 1, 1, 1, 1);
    }
  // The smallest gap falls from ten minutes to five, so the ten-minute steps now pass the gap
  // threshold and their weight bytes are rewritten.
  bars->put(bars->time(bars->count() - 1) + 300'000, 1, 1, 1, 1);
  std::vector<int64_t> found;
  // Starts at 1, because bar 0 has a high weight without any day change before it.
  bars->weights().each(1, bars->count() - 1, 8, [&](int64_t i) {
    found.push_back(i);
    return true;
  });
  std::vector<int64_t> want;
  for (int64_t i = 1; i < bars->count(); ++i) {
    const tn::TnCivil a = tn::civil(bars->local(i - 1)), b = tn::civil(bars->local(i));
    if (a.day != b.day) want.push_back(i);
  }
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(found, want);
}

}  // namespace

namespace {

// Repeated queries over a large column stay right through writes anywhere (the pyramid remembers answers).
TEST(MinMaxPyramid, RepeatedRangesFollowEveryWrite) {
  tn::SplitMix64 rng(23);
  std::vector<double> v(20'000);
  for (double& x : v) x = rng.z();
  tn::F64Buf buf;
  buf.addAll(v);
  tn::MinMaxPyramid p(buf);
  p.rebuild();
  std::vector<std::pair<int64_t, int64_t>> slots;
  // The same ranges return in every round, so a remembered answer gets used; the last one is cut
  // off at the final element.
  for (int64_t s = 0; s < 20'000; s += 777) slots.emplace_back(s, std::min<int64_t>(s + 776, 19'999));
  for (int round = 0; round < 6000; ++round) {
    for (auto [a, b] : slots) {
      const tn::TnRange want = scan(v, a, b);
      ASSERT_EQ(p.range(a, b).min, want.min) << round;
      ASSERT_EQ(p.maxOf(a, b), want.max) << round;
      ASSERT_EQ(p.minOf(a, b), want.min) << round;
    }
    // A write at the end most rounds, sometimes in the middle, sometimes an append.
    const double r = rng.u();
    // Most writes hit the last element, as live data does. On the append branch below this index
    // goes unused.
    const auto i = r < 0.7 ? static_cast<int64_t>(v.size()) - 1 : static_cast<int64_t>(rng.u() * static_cast<double>(v.size()));
    const double x = rng.z() * 3;
    if (r > 0.97) {
      v.push_back(x);
      buf.add(x);
      p.touch(static_cast<int64_t>(v.size()) - 1);
    } else {
      // The plain vector and the buffer get the same value, so the next round's scan exposes an
      // answer that touch() failed to drop.
      v[static_cast<size_t>(i)] = x;
      buf[i] = x;
      p.touch(i);
    }
    if (round % 2000 == 1999) {
      // A full rebuild now and then must also agree with the answers remembered before it.
      p.rebuild();
    }
    if (std::getenv("TN_SANITIZED") && round > 600) break;
  }
}

}  // namespace
