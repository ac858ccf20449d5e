// The generic moving-average state of MA types 0 to 15 over double-double inputs (TaMaState), its type
// components, and the state with a scale that the catalogue averages wrap (TaScaledMa). Every component
// owns its buffers through TaBuffer; init and clone report running out of memory after releasing what
// they built.
#pragma once

#include <cstdint>

#include "dd.h"
#include "ma.h"
#include "slots.h"

namespace tn::ta {

// Weights 1 (oldest) to n (newest), total n(n+1)/2: re-summed on every push up to 64 slots, otherwise moved
// by n·x minus the previous plain sum and re-summed once every n pushes.
struct TaWeightedRing {
  TaBuffer<DoubleDouble> buf;
  int32_t n, write, resync;
  int64_t pushes;
  DoubleDouble weighted, plain, total;

  bool init(int32_t period) noexcept;
  // true (and *out the average) once n values came in.
  bool push(DoubleDouble x, DoubleDouble* out) noexcept;
  int32_t copy_from(const TaWeightedRing& src) noexcept;
  void release() noexcept { buf.release(); }
};

// The window mean of the last n inputs (MA type 0): the ring sum over n, ready once n inputs came in.
struct TaSmaCore {
  TaRingSum ring;
  int32_t n;
};

bool ta_ma_sma_init(TaSmaCore* c, int32_t n) noexcept;
bool ta_ma_sma_update(TaSmaCore* c, DoubleDouble* out, DoubleDouble x) noexcept;
int32_t ta_ma_sma_copy(TaSmaCore* dst, const TaSmaCore& src) noexcept;
inline void ta_ma_sma_release(TaSmaCore* c) noexcept { ta_ring_sum_release(&c->ring); }

// The weighted mean of MA type 2 (init with TaWeightedRing::init).
inline bool ta_ma_wma_update(TaWeightedRing* r, DoubleDouble* out, DoubleDouble x) noexcept { return r->push(x, out); }

// Kaufman's adaptive average on double-doubles: ready from the (n+1)-th input.
struct TaKamaCore {
  TaBuffer<DoubleDouble> prices;  // the last n + 1 inputs
  int32_t capacity, write, n;
  TaRingSum changes;
  DoubleDouble kama, previous;
  int64_t seen;

  bool init(int32_t period) noexcept;
  bool update(DoubleDouble x, DoubleDouble* out) noexcept;
  int32_t copy_from(const TaKamaCore& src) noexcept;
  void release() noexcept;
};

// The zero-lag average: EMA of 2·x minus the input lag = floor((n - 1) / 2) bars back, first fed at bar lag.
struct TaZlemaCore {
  TaBuffer<DoubleDouble> lagged;  // the last lag + 1 inputs
  int32_t capacity, write, n, lag;
  int64_t seen;
  TaEmaCore ema;

  bool init(int32_t period) noexcept;
  bool update(DoubleDouble x, DoubleDouble* out) noexcept;
  int32_t copy_from(const TaZlemaCore& src) noexcept;
  void release() noexcept { lagged.release(); }
};

// Hull's average: the weighted average over floor(sqrt n) bars of 2·WMA(n/2) - WMA(n).
struct TaHmaCore {
  TaWeightedRing half, full, root;

  bool init(int32_t period) noexcept;
  bool update(DoubleDouble x, DoubleDouble* out) noexcept;
  int32_t copy_from(const TaHmaCore& src) noexcept;
  void release() noexcept;
};

// A window of n double-doubles with fixed weights w_i = exp(-(i - m)^2 / c), i = 0 oldest: the weighted sum
// accumulated in order of i over the weight total.
struct TaAlmaWindow {
  TaBuffer<DoubleDouble> ring, weights;
  int32_t n, write;
  int64_t pushes;
  DoubleDouble total;

  bool init(int32_t period, DoubleDouble c, int64_t m) noexcept;
  bool push(DoubleDouble x, DoubleDouble* out) noexcept;
  int32_t copy_from(const TaAlmaWindow& src) noexcept;
  void release() noexcept;
};

// The floor of a double-double (one less when hi is whole and lo negative).
int64_t ta_floor_dd(DoubleDouble v) noexcept;

// Chande's variable index average: the EMA weight 2/(n+1) scaled by |U - D| / (U + D) over the last m
// changes; ready once more than m bars came in.
struct TaVidyaCore {
  TaRingSum up, down;
  DoubleDouble alpha, value, previous;
  int64_t bars;
  int32_t m;

  // floor(0.75·n + 0.5), the momentum period of MA type 14.
  static int32_t momentum_period(int32_t n) noexcept;
  bool init(int32_t n, int32_t momentum) noexcept;
  bool update(DoubleDouble x, DoubleDouble* out) noexcept;
  int32_t copy_from(const TaVidyaCore& src) noexcept;
  void release() noexcept;
};

struct TaMaState {
  int32_t type;    // 10 when no component is needed (the input itself)
  int32_t period;
  int64_t seen;
  int32_t lookback;
  void* component;  // owned; NULL for type 10
};

// Builds the component of MA type `type` and period n (types outside 0-9 and 12-15, and n <= 1 for every
// type but 6, 7 and 14, give type 10); false when memory runs out (nothing left allocated).
bool ta_ma_state_init(TaMaState* s, int32_t type, int32_t n) noexcept;
// Feeds x; true (and *out the average) when the component is ready and at least `lookback` bars came before.
bool ta_ma_update(TaMaState* s, DoubleDouble* out, DoubleDouble x) noexcept;
void ta_ma_state_free(TaMaState* s) noexcept;
// dst (uninitialised) becomes an independent copy; false when memory runs out (dst then owns nothing).
bool ta_ma_state_clone(TaMaState* dst, const TaMaState& src) noexcept;
// dst (a built state) takes src's contents, reusing its component when the types agree; 0 or -4.
int32_t ta_ma_state_copy(TaMaState* dst, const TaMaState& src) noexcept;
// The bytes ta_ma_state_init allocates for (type, n).
int64_t ta_ma_state_bytes(int32_t type, int32_t n) noexcept;

// A generic state with the call's scale and its reciprocal.
struct TaScaledMa {
  TaMaState ma;
  int64_t scale;
  DoubleDouble inv_scale;
};

bool ta_scaled_ma_init(TaScaledMa* s, int32_t type, int32_t n, int64_t scale) noexcept;

}  // namespace tn::ta

namespace tn::ta {

// BBANDS (and the band widths built on it): the window fills at n - 1, the middle band at its MA's lookback.
inline int32_t ta_bbands_lookback(int32_t matype, int32_t n) noexcept {
  int32_t m = ta_ma_lookback(matype, n);
  return n - 1 > m ? n - 1 : m;
}

}  // namespace tn::ta
