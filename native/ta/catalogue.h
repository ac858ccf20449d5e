// The technical-analysis catalogue: one entry per function (descriptors and routine slots), two read-only
// instances ("neon2x2" and "scalar") built once on first use, sorted by group rank and name so that the
// position of an entry is its id. Every tn_ta_* export reaches a function only through an entry.
#pragma once

#include <cstdint>

#include "tarnwick.h"

namespace tn::ta {

inline constexpr int32_t kTaMaxParams = 12;
inline constexpr int32_t kTaMaxOutputs = 4;
inline constexpr int32_t kTaCount = 265;
inline constexpr int32_t kTaStaticCount = 204;
inline constexpr int32_t kTaPatternCount = 61;

// Input mask bits; the same order as the column pointers of TaInputColumns.
enum TaInput : int32_t {
  kInOpen = 1, kInHigh = 2, kInLow = 4, kInClose = 8, kInVolume = 16, kInX0 = 32, kInX1 = 64,
  kInReal0 = 128, kInReal1 = 256, kInPeriods = 512, kInBid = 1024, kInAsk = 2048, kInBidSize = 4096,
  kInAskSize = 8192, kInSession = 16384,
};

// Parsed parameters: the accepted value and its exact reading mantissa / denominator.
struct TaParams {
  double value[kTaMaxParams];
  int64_t mantissa[kTaMaxParams];
  int64_t denominator[kTaMaxParams];
};

struct TaParamDef {
  const char* name;
  int32_t kind;  // 0 integer, 1 real, 2 moving-average type
  double def, min, max;
};

struct TaOutputDef {
  const char* name;
  int32_t kind;  // 0 real, 1 integer-valued
};

// One bar of one series, every column the call bound (absent ones read 0).
struct TaRow {
  int64_t open, high, low, close, volume, x0, x1, bid, ask, bid_size, ask_size;
  double real0, real1, periods;
  int32_t session;
};

// One symbol's columns (NULL when not bound) and its output rows (NULL when not wanted).
struct TaSeries {
  const int64_t *open, *high, *low, *close, *volume, *x0, *x1, *bid, *ask, *bid_size, *ask_size;
  const double *real0, *real1, *periods;
  const int32_t* session;
  double* out[kTaMaxOutputs];
};

// The routine slots of an entry. Out-of-memory signals: create and clone give NULL after releasing what
// they made, copy and batch give -4. update, free and fast_batch never fail and never allocate (free and
// fast_batch aside). No exception leaves a slot.
struct TaSlots {
  int32_t (*lookback)(const TaParams*);
  const char* (*check)(const TaParams*);  // NULL when the entry has no check
  void* (*create)(const TaParams*, int64_t scale);
  void (*update)(void* state, const TaRow*, double* out);
  void (*free)(void* state);  // a NULL state is ignored
  void* (*clone)(const void* state);
  int32_t (*copy)(void* dst, const void* src);                                   // 0 or -4
  int32_t (*batch)(const TaSeries*, const TaParams*, int64_t scale, int64_t nbar);  // 1 done, 0 declined, -4
  bool (*fast_batch)(const TaSeries*, const TaParams*, int64_t scale, int64_t nbar);  // NULL, or handled
};

struct TaFunctionDef {
  const char* name;
  const char* group;
  const char* description;
  int32_t inputs, x0_default, x1_default, nparams;
  TaParamDef params[kTaMaxParams];
  int32_t noutputs;
  TaOutputDef outputs[kTaMaxOutputs];
  int32_t exactness, flags;
  TaSlots slots;
  bool placeholder;  // no routines in this build yet: lookback, call and stream answer "not available"
};

struct TaCatalogue {
  const char* path;
  int32_t count;
  const TaFunctionDef* entries;
};

// A pattern row: the descriptors the build turns into a "Pattern Recognition" entry.
struct TaPatternRow {
  const char* name;
  const char* description;
  int32_t lookback;
  int32_t has_penetration;
  double default_penetration;
  int32_t confirm;
};

// Routine rows joined to entries by name when an instance is built. fast_batch_lanes4 is the fast batch of
// the "neon2x2" instance where it differs (NULL: the same as slots.fast_batch).
struct TaSlotRow {
  const char* name;
  TaSlots slots;
  decltype(TaSlots::fast_batch) fast_batch_lanes4;
};
struct TaSlotTable {
  const TaSlotRow* rows;
  int32_t count;
};

extern const TaFunctionDef kTaStaticEntries[kTaStaticCount];
extern const TaSlotTable kTaSlotsMath;
extern const TaSlotTable kTaSlotsOverlap;
extern const TaSlotTable kTaSlotsMomentum;
// The overlap issue's families, one table per routine file.
extern const TaSlotTable kTaSlotsOperators;
extern const TaSlotTable kTaSlotsDecayLag;
extern const TaSlotTable kTaSlotsRolling;
extern const TaSlotTable kTaSlotsMaFunctions;
extern const TaSlotTable kTaSlotsChannels;
extern const TaSlotTable kTaSlotsAdaptive;
extern const TaSlotTable kTaSlotsBandsSar;
extern const TaSlotTable kTaSlotsCycle;
// The candlestick patterns (patterns/engine.cpp).
extern const TaSlotTable kTaSlotsPatterns;
// The momentum, volume, volatility and statistics families, one table per routine file.
extern const TaSlotTable kTaSlotsMomentumRsi;
extern const TaSlotTable kTaSlotsMomentumMacd;
extern const TaSlotTable kTaSlotsDirectional;
extern const TaSlotTable kTaSlotsAroonCciMfi;
extern const TaSlotTable kTaSlotsStochastics;
extern const TaSlotTable kTaSlotsVolumeRange;
extern const TaSlotTable kTaSlotsVolumeFlow;
extern const TaSlotTable kTaSlotsDistribution;
extern const TaSlotTable kTaSlotsStatistics;
extern const TaSlotTable kTaSlotsMomentsFlow;
extern const TaSlotTable kTaSlotsSwingChop;
extern const TaSlotTable kTaSlotsQuantRv;
extern const TaSlotTable kTaSlotsMomentumApo;
extern const TaSlotTable kTaSlotsBarShape;
extern const TaSlotTable kTaSlotsVolatilityRange;
extern const TaSlotTable kTaSlotsVortexWad;
extern const TaSlotTable kTaSlotsTrendFilters;
// Oscillators, bands and regression features of the same families.
extern const TaSlotTable kTaSlotsMomentumOscillators;
extern const TaSlotTable kTaSlotsMomentumKst;
extern const TaSlotTable kTaSlotsMomentumSmi;
extern const TaSlotTable kTaSlotsVolatilityBands;
extern const TaSlotTable kTaSlotsRegressionHurst;

// 0 .. 11 for the twelve group names, 99 for any other text.
uint32_t ta_group_rank(const char* group) noexcept;

// The instance of the active CPU path (read once per call), and the two instances by name.
const TaCatalogue* ta_catalogue() noexcept;
const TaCatalogue* ta_catalogue_neon() noexcept;
const TaCatalogue* ta_catalogue_scalar() noexcept;

// The entry with this id in the catalogue, or NULL.
inline const TaFunctionDef* ta_entry(const TaCatalogue* c, int32_t id) noexcept {
  return id >= 0 && id < c->count ? &c->entries[id] : nullptr;
}

// Parameters (params.cpp). 0, or -2 with the message as the thread's last error.
int32_t ta_parse_params(const TaFunctionDef* def, const double* params, int32_t nparams, TaParams* out) noexcept;
// The exact reading of an accepted value: mantissa / denominator with denominator 1, 10^k (k <= 18) or
// 2^k (k <= 62); false when there is none.
bool ta_exact_reading(double v, int64_t* mantissa, int64_t* denominator) noexcept;
int32_t ta_ma_lookback(int32_t type, int32_t n) noexcept;
int32_t ta_isqrt(int32_t n) noexcept;

// The caller's columns after binding: x0 and x1 resolved to their default columns where the entry reads
// them, every other pointer as the caller gave it.
struct TaBoundColumns {
  const int64_t *open, *high, *low, *close, *volume, *x0, *x1, *bid, *ask, *bid_size, *ask_size;
  const double *real0, *real1, *periods;
  const int32_t* session;
  int32_t x1_shared;
};

// 0, or -2 with NAME ": NULL inputs", ": needs <column>" or ": needs x0 (or its default column)".
int32_t ta_bind_inputs(const TaFunctionDef* def, const TaInputColumns* in, TaBoundColumns* out) noexcept;

// -2 with NAME ": not available in this build" (entries whose routines are not in this build).
int32_t ta_fail_placeholder(const TaFunctionDef* def) noexcept;

// True when |v| < 2^46 (the most negative int64 is too large).
inline bool ta_tick_ok(int64_t v) noexcept {
  return v > -(int64_t{1} << 46) && v < (int64_t{1} << 46);
}

// The batch call after the id lookup (call.cpp), also for test-only definitions.
int32_t ta_call_def(const TaFunctionDef* def, const char* path, const IndShape* shape, const TaInputColumns* inputs,
                    const double* params, int32_t nparams, double** outputs) noexcept;

}  // namespace tn::ta
