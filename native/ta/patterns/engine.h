// The candlestick engine shared by the 61 pattern functions: the ring of the last 32 bars with running sums
// of body, range and shadows, the eleven fixed candle settings, exact averages as fractions and their
// cross-multiplied comparisons, the shape tests and the pattern table. Everything is integer arithmetic
// on ticks; a ring belongs to one series and one thread at a time.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "exact.h"

namespace tn::ta {

inline constexpr int64_t kCandleSlots = 32;

// A pending Hikkake pattern: the bar it completed on (-10: none) and its direction.
struct HikkakeState {
  int64_t bar;
  int32_t signal;
};

// One series' last 32 bars (bar j in slot j mod 32). The running sums wrap modulo 2^64; a window sum is the
// difference of two of them, exact whenever the true sum fits 64 bits.
struct CandleRing {
  int64_t open[kCandleSlots];
  int64_t high[kCandleSlots];
  int64_t low[kCandleSlots];
  int64_t close[kCandleSlots];
  uint64_t body_sum[kCandleSlots];
  uint64_t range_sum[kCandleSlots];
  uint64_t shadow_sum[kCandleSlots];
  int64_t last;
  HikkakeState hikkake;
  TaParams params;
  int64_t count;
  int32_t pattern;
};

enum CandleRangeKind : int32_t { kRangeBody = 0, kRangeHighLow = 1, kRangeShadows = 2 };

struct CandleSetting {
  int32_t period, factor_num, factor_den;
  CandleRangeKind kind;
};

enum CandleSettingId : int32_t {
  kBodyLong = 0, kBodyVeryLong, kBodyShort, kBodyDoji, kShadowLong, kShadowVeryLong, kShadowShort,
  kShadowVeryShort, kNear, kFar, kEqual,
};

inline constexpr CandleSetting cdl_settings[11] = {
    {10, 1, 1, kRangeBody},      // BodyLong
    {10, 3, 1, kRangeBody},      // BodyVeryLong
    {10, 1, 1, kRangeBody},      // BodyShort
    {10, 1, 10, kRangeHighLow},  // BodyDoji
    {0, 1, 1, kRangeBody},       // ShadowLong: the bar's own body
    {0, 2, 1, kRangeBody},       // ShadowVeryLong: twice the bar's own body
    {10, 1, 1, kRangeShadows},   // ShadowShort
    {10, 1, 10, kRangeHighLow},  // ShadowVeryShort
    {5, 1, 5, kRangeHighLow},    // Near
    {5, 3, 5, kRangeHighLow},    // Far
    {5, 1, 20, kRangeHighLow},   // Equal
};

// The exact fraction num / den (den > 0).
struct CandleAverage {
  i128 num, den;
};

// Bar t pushed onto the ring (open, high, low, close ticks). Inline: it runs once per bar of every batch.
inline void cdl_push(CandleRing* ring, int64_t o, int64_t h, int64_t l, int64_t c) noexcept {
  int64_t t = ring->count;
  int64_t s = t & (kCandleSlots - 1);
  ring->open[s] = o;
  ring->high[s] = h;
  ring->low[s] = l;
  ring->close[s] = c;
  ring->count = t + 1;
  // The measures and sums in unsigned arithmetic: they wrap modulo 2^64 instead of overflowing.
  uint64_t top = static_cast<uint64_t>(o > c ? o : c), bottom = static_cast<uint64_t>(o < c ? o : c);
  uint64_t uh = static_cast<uint64_t>(h), ul = static_cast<uint64_t>(l);
  uint64_t b = top - bottom, r = uh - ul, w = (uh - top) + (bottom - ul);
  if (t == 0) {
    ring->body_sum[0] = b;
    ring->range_sum[0] = r;
    ring->shadow_sum[0] = w;
  } else {
    int64_t p = (t - 1) & (kCandleSlots - 1);
    ring->body_sum[s] = ring->body_sum[p] + b;
    ring->range_sum[s] = ring->range_sum[p] + r;
    ring->shadow_sum[s] = ring->shadow_sum[p] + w;
  }
  ring->last = t;
}

// The window sum read back bar by bar from the price rings, for a window whose running sums have left the
// ring (no recognizer reaches it with the built-in settings); bars before 0 or no longer held count 0.
i128 cdl_window_sum_slow(const CandleRing* ring, CandleRangeKind kind, int64_t first, int64_t end) noexcept;

// The average of setting s for bar j: over bars j - P .. j - 1, or bar j itself for period 0. Inline, since
// every recognizer forms a few of them per bar.
inline CandleAverage candle_average(const CandleRing* ring, CandleSettingId s, int64_t j) noexcept {
  const CandleSetting& set = cdl_settings[s];
  int64_t p = set.period;
  i128 sum;
  if (p == 0) {
    // The bar itself (only body settings have period 0).
    i128 o = ring->open[j & (kCandleSlots - 1)], c = ring->close[j & (kCandleSlots - 1)];
    sum = set.kind == kRangeBody ? (o > c ? o - c : c - o) : cdl_window_sum_slow(ring, set.kind, j, j + 1);
    p = 1;
  } else if (j - p >= 0 && ring->last - (j - p) <= kCandleSlots - 2) {
    const uint64_t* run = set.kind == kRangeBody      ? ring->body_sum
                          : set.kind == kRangeHighLow ? ring->range_sum
                                                      : ring->shadow_sum;
    uint64_t before = j - p > 0 ? run[(j - p - 1) & (kCandleSlots - 1)] : 0;
    sum = static_cast<int64_t>(run[(j - 1) & (kCandleSlots - 1)] - before);
  } else {
    sum = cdl_window_sum_slow(ring, set.kind, j - p, j);
  }
  i128 den = i128{p} * set.factor_den;
  if (set.kind == kRangeShadows) den *= 2;
  return {sum * set.factor_num, den};
}

// Read access to the ring in the notation of the recognizers; every value is formed in 128 bits, so no
// difference of ticks wraps.
struct CandleView {
  const CandleRing* r;

  i128 o(int64_t j) const noexcept { return r->open[j & (kCandleSlots - 1)]; }
  i128 h(int64_t j) const noexcept { return r->high[j & (kCandleSlots - 1)]; }
  i128 l(int64_t j) const noexcept { return r->low[j & (kCandleSlots - 1)]; }
  i128 c(int64_t j) const noexcept { return r->close[j & (kCandleSlots - 1)]; }
  i128 top(int64_t j) const noexcept { return o(j) > c(j) ? o(j) : c(j); }
  i128 bottom(int64_t j) const noexcept { return o(j) < c(j) ? o(j) : c(j); }
  i128 body(int64_t j) const noexcept { return top(j) - bottom(j); }
  i128 upper(int64_t j) const noexcept { return h(j) - top(j); }
  i128 lower(int64_t j) const noexcept { return bottom(j) - l(j); }
  bool white(int64_t j) const noexcept { return c(j) >= o(j); }
  bool black(int64_t j) const noexcept { return c(j) < o(j); }
  int32_t colour(int64_t j) const noexcept { return white(j) ? 1 : -1; }
  CandleAverage avg(CandleSettingId s, int64_t j) const noexcept { return candle_average(r, s, j); }
};

// x against an average A, by cross-multiplication: x < A is x·den < num, and so on. A sum or difference
// with an average moves the ticks to the left: x > y + A is above(x - y, A), x < y - A is below(x - y, -A).
inline CandleAverage neg(CandleAverage a) noexcept { return {-a.num, a.den}; }
inline bool below(i128 x, CandleAverage a) noexcept { return x * a.den < a.num; }
inline bool above(i128 x, CandleAverage a) noexcept { return x * a.den > a.num; }
inline bool at_most(i128 x, CandleAverage a) noexcept { return x * a.den <= a.num; }
inline bool at_least(i128 x, CandleAverage a) noexcept { return x * a.den >= a.num; }
// |x| <= A, inclusive on both sides.
inline bool within(i128 x, CandleAverage a) noexcept { return at_least(x, neg(a)) && at_most(x, a); }

// x > body·p with the penetration p read as its exact mantissa / denominator (parameter 0).
inline bool beyond_penetration(i128 x, i128 body, const TaParams* p) noexcept {
  return x * p->denominator[0] > body * p->mantissa[0];
}

// The shape tests shared by several recognizers (conditions in order, first failure stops).
bool cdl_hammer_shape(const CandleView& v, int64_t j) noexcept;
bool cdl_inverted_hammer_shape(const CandleView& v, int64_t j) noexcept;
bool cdl_marubozu_shape(const CandleView& v, int64_t j) noexcept;
bool cdl_shadows_very_short(const CandleView& v, int64_t j) noexcept;

// A recognizer: the pattern's code (0, ±80, ±100, ±200) for bar t just pushed.
using CandleRecognizer = int32_t (*)(const CandleRing* ring, int64_t t, const TaParams* params,
                                     HikkakeState* hikkake) noexcept;

struct CandlePatternDef {
  const char* name;
  const char* description;
  CandleRecognizer recognize;
  int32_t lookback;
  int32_t has_penetration;
  double default_penetration;
  int32_t confirm;  // bit 0: the recognizer runs from bar 0 (it keeps pattern memory)
};

// The 61 rows in alphabetical order; the row index is the pattern number k.
const CandlePatternDef* cdl_pattern_table() noexcept;

// The recognizers by pattern number (single.cpp, two.cpp, three.cpp, multi.cpp fill their rows).
namespace cdl {
#define TN_CDL_RECOGNIZER(fn)                                                                          \
  int32_t fn([[maybe_unused]] const CandleRing* ring, [[maybe_unused]] int64_t t,                     \
             [[maybe_unused]] const TaParams* params, [[maybe_unused]] HikkakeState* hikkake) noexcept
TN_CDL_RECOGNIZER(two_crows);
TN_CDL_RECOGNIZER(three_black_crows);
TN_CDL_RECOGNIZER(three_inside);
TN_CDL_RECOGNIZER(three_line_strike);
TN_CDL_RECOGNIZER(three_outside);
TN_CDL_RECOGNIZER(three_stars_in_south);
TN_CDL_RECOGNIZER(three_white_soldiers);
TN_CDL_RECOGNIZER(abandoned_baby);
TN_CDL_RECOGNIZER(advance_block);
TN_CDL_RECOGNIZER(belt_hold);
TN_CDL_RECOGNIZER(breakaway);
TN_CDL_RECOGNIZER(closing_marubozu);
TN_CDL_RECOGNIZER(conceal_baby_swallow);
TN_CDL_RECOGNIZER(counterattack);
TN_CDL_RECOGNIZER(dark_cloud_cover);
TN_CDL_RECOGNIZER(doji);
TN_CDL_RECOGNIZER(doji_star);
TN_CDL_RECOGNIZER(dragonfly_doji);
TN_CDL_RECOGNIZER(engulfing);
TN_CDL_RECOGNIZER(evening_doji_star);
TN_CDL_RECOGNIZER(evening_star);
TN_CDL_RECOGNIZER(gap_side_side_white);
TN_CDL_RECOGNIZER(gravestone_doji);
TN_CDL_RECOGNIZER(hammer);
TN_CDL_RECOGNIZER(hanging_man);
TN_CDL_RECOGNIZER(harami);
TN_CDL_RECOGNIZER(harami_cross);
TN_CDL_RECOGNIZER(high_wave);
TN_CDL_RECOGNIZER(hikkake);
TN_CDL_RECOGNIZER(hikkake_mod);
TN_CDL_RECOGNIZER(homing_pigeon);
TN_CDL_RECOGNIZER(identical_three_crows);
TN_CDL_RECOGNIZER(in_neck);
TN_CDL_RECOGNIZER(inverted_hammer);
TN_CDL_RECOGNIZER(kicking);
TN_CDL_RECOGNIZER(kicking_by_length);
TN_CDL_RECOGNIZER(ladder_bottom);
TN_CDL_RECOGNIZER(long_legged_doji);
TN_CDL_RECOGNIZER(long_line);
TN_CDL_RECOGNIZER(marubozu);
TN_CDL_RECOGNIZER(matching_low);
TN_CDL_RECOGNIZER(mat_hold);
TN_CDL_RECOGNIZER(morning_doji_star);
TN_CDL_RECOGNIZER(morning_star);
TN_CDL_RECOGNIZER(on_neck);
TN_CDL_RECOGNIZER(piercing);
TN_CDL_RECOGNIZER(rickshaw_man);
TN_CDL_RECOGNIZER(rise_fall_three_methods);
TN_CDL_RECOGNIZER(separating_lines);
TN_CDL_RECOGNIZER(shooting_star);
TN_CDL_RECOGNIZER(short_line);
TN_CDL_RECOGNIZER(spinning_top);
TN_CDL_RECOGNIZER(stalled_pattern);
TN_CDL_RECOGNIZER(stick_sandwich);
TN_CDL_RECOGNIZER(takuri);
TN_CDL_RECOGNIZER(tasuki_gap);
TN_CDL_RECOGNIZER(thrusting);
TN_CDL_RECOGNIZER(tristar);
TN_CDL_RECOGNIZER(unique_three_river);
TN_CDL_RECOGNIZER(upside_gap_two_crows);
TN_CDL_RECOGNIZER(xside_gap_three_methods);
}  // namespace cdl

}  // namespace tn::ta
