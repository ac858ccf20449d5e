// One exact-indicator computation as a front hands it to tn::ind::run: the kind, the caller's arrays and
// parameters, and the two flags the kernels may raise. Read-only to the kernels but for the flags; the job
// and everything it points to belong to the front for one blocking run.
#pragma once

#include <cstdint>

namespace tn::ind {

// Job kinds. 1-21 have exports of their own; 40-55 are the technical-analysis routes; 22-39 name nothing.
enum IndKind : int32_t {
  kSma = 1,
  kEma = 2,
  kWma = 3,
  kRollingVar = 4,
  kBbands = 5,
  kZscore = 6,
  kRsi = 7,
  kMacd = 8,
  kStoch = 9,
  kAtr = 10,
  kAdx = 11,
  kKeltner = 12,
  kDonchian = 13,
  kObv = 14,
  kVwap = 15,
  kCorrel = 16,
  kRvClose = 17,
  kTwap = 18,
  kRealized = 19,
  kHar = 20,
  kIvRank = 21,
  kRouteFirst = 40,
  kRouteLast = 55,
};

struct Job {
  int32_t kind;
  int64_t nsym;
  int64_t nbar;
  int64_t scale;  // ticks per price unit (1 for the double-input kinds)
  const int64_t* open;
  const int64_t* high;
  const int64_t* low;
  const int64_t* x;  // main series: single input, close, or TWAP price
  const int64_t* volume;
  const int64_t* price;  // VWAP price, or correlation's y
  int32_t y_shared;
  const int32_t* session;  // nbar labels shared by every symbol, or NULL
  int64_t nsess;
  int64_t max_abs;  // largest |tick| of x when measured by the front; 0 = not measured
  int32_t* overflow;
  int32_t recurrence;
  int64_t recurrence_window;
  const int64_t* off;
  const double* real;  // HAR rv, IV-rank iv
  int32_t w, p1, p2, p3;
  double d0, d1, d2, d3;
  double* out0;
  double* out1;
  double* out2;
  double* out3;
  int32_t* oom;  // set when a kernel's scratch cannot be allocated; the front then fails with -4
  // Bar tiles of one long series (series_lanes.h): symbol s of the job is the row of nbar bars that starts
  // at element row_start[s] of every column and output (NULL: s x nbar), and the kernels write its outputs
  // from bar write_from[s] of the row on (NULL: 0). Rows may overlap; the written parts do not.
  const int64_t* row_start;
  const int64_t* write_from;
  // Where the recurrence kinds leave each symbol's live state after its last bar, kLaneStateDoubles
  // doubles a symbol (NULL: not kept).
  double* lane_state;
};

// Room for the live state of one symbol: the most double-doubles a recurrence kind reads on (ADX: 4).
inline constexpr int32_t kLaneStateDoubles = 8;

}  // namespace tn::ind
