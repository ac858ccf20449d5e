// The Hilbert-transform cycle measurement shared by the cycle functions, MAMA and moving-average type 7:
// smoothed price, detrender, in-phase and quadrature components, homodyne discriminator and dominant
// cycle period, all in double-double with a fixed operation order. The states are flat records.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "dd.h"

namespace tn::ta {

enum HtConstant : int32_t {
  HT_A, HT_B, HT_PERIOD_SLOPE, HT_PERIOD_BASE, HT_ALPHA, HT_ONE_MINUS_ALPHA, HT_PERIOD_MAX_RATIO,
  HT_PERIOD_MIN_RATIO, HT_SMOOTH_NEW, HT_SMOOTH_OLD, HT_TREND_BAND, HT_RAD_TO_DEG, HT_TWO_PI, HT_DEG_TO_RAD,
  kHtConstantCount
};

// The table, built once per process under a one-time guard.
const DoubleDouble* ta_ht_constants() noexcept;

struct HilbertState {
  int64_t count;
  int64_t warmup;
  DoubleDouble price[4];  // latest first
  DoubleDouble smooth_ring[7], detrender_ring[7], i1_ring[7], q1_ring[7];
  int32_t k;
  DoubleDouble i2, q2, re, im, period, smooth_period, smooth, i1, q1;
  uint8_t ready;
};

// Zeroed, with the given warm-up and ring slot 6.
void ta_hilbert_init(HilbertState* s, int64_t warmup) noexcept;
void ta_hilbert_step(HilbertState* s, DoubleDouble price) noexcept;

struct MamaState {
  HilbertState ht;
  DoubleDouble fast_limit, slow_limit, phase, mama, fama;
  int64_t scale;
  DoubleDouble inv_scale;
};

// Limits given as double-doubles (the catalogue adapter reads them exactly from its parameters).
void ta_mama_init_limits(MamaState* s, DoubleDouble fast_limit, DoubleDouble slow_limit, int64_t scale) noexcept;
// Parameters 0 and 1 read exactly.
void ta_mama_init(MamaState* s, const TaParams* p, int64_t scale) noexcept;
// One MAMA/FAMA step; true once more than 32 bars were seen.
bool ta_mama_update(MamaState* s, DoubleDouble price) noexcept;

}  // namespace tn::ta

namespace tn::ta {

// sin and cos of 2·pi·j/n, j reduced modulo n (exact at multiples of 30 degrees); the cycle kernel keeps
// the entries of n = 1 .. 50 in a one-time table.
void ta_ht_sincos_entry(int32_t j, int32_t n, DoubleDouble* sine, DoubleDouble* cosine) noexcept;

// The dominant-cycle kernel of HT_DCPHASE, HT_SINE, HT_TRENDMODE and HT_TRENDLINE.
struct TaHtCycleState {
  HilbertState hilbert;  // warm-up 37
  DoubleDouble smooth_history[50], price_history[50], trend_history[4];
  DoubleDouble phase, previous_phase, sine, lead_sine, previous_sine, previous_lead_sine, trendline;
  int64_t days_in_trend;
  int32_t trend;
};

// The parts of the kernel a function reads: the phase (HT_DCPHASE), the sine and lead sine (HT_SINE, with the
// phase), the trendline (HT_TRENDLINE) and the trend mode (HT_TRENDMODE, which reads all of them). An update
// computes only the parts asked for; the fields of the others keep their values.
enum TaHtCyclePart : uint32_t {
  kHtCyclePhase = 1,
  kHtCycleSine = 2,
  kHtCycleTrendline = 4,
  kHtCycleTrendMode = 8,
  kHtCycleAll = 15,
};

void ta_ht_cycle_init(TaHtCycleState* s) noexcept;
void ta_ht_cycle_update(TaHtCycleState* s, DoubleDouble price, uint32_t parts = kHtCycleAll) noexcept;

}  // namespace tn::ta
