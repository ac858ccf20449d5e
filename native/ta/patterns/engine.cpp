// The push of a bar, the slow window sum, the pattern table and the seven routines every pattern entry
// shares: create, update, free, clone, copy and batch differ between patterns only in the row k, lookback
// only in the constant it returns.
#include "engine.h"

#include <array>
#include <cstring>
#include <utility>

#include "pattern_rows.h"
#include "slots.h"

namespace tn::ta {

// Two compile-time tables are built here from the pattern rows and recognizers: one that the step
// routines read, and one of slot entries for callers. Streaming (create, then an update per bar)
// and batch both push a bar and then go through ring_step, so the same bars give the same codes.
// The whole state of a stream is one CandleRing. The slow sum is the fallback of candle_average
// for windows its running sums cannot serve.
i128 cdl_window_sum_slow(const CandleRing* ring, CandleRangeKind kind, int64_t first, int64_t end) noexcept {
  CandleView v{ring};
  i128 sum = 0;
  for (int64_t i = first < 0 ? 0 : first; i < end; ++i) {
    // A bar past last is not pushed yet, and one 32 or more back has lost its slot, so reading
    // either would return another bar's prices. With last = 40, bars 9 to 40 count and bar 8 is
    // skipped.
    if (i > ring->last || ring->last - i >= kCandleSlots) continue;
    sum += kind == kRangeBody ? v.body(i) : kind == kRangeHighLow ? v.h(i) - v.l(i) : v.upper(i) + v.lower(i);
  }
  return sum;
}

namespace {

// The recognizers in the order of the pattern rows (alphabetical by name).
constexpr CandleRecognizer kRecognizers[kTaPatternCount] = {
    cdl::two_crows,          cdl::three_black_crows,     cdl::three_inside,
    cdl::three_line_strike,  cdl::three_outside,         cdl::three_stars_in_south,
    cdl::three_white_soldiers, cdl::abandoned_baby,      cdl::advance_block,
    cdl::belt_hold,          cdl::breakaway,             cdl::closing_marubozu,
    cdl::conceal_baby_swallow, cdl::counterattack,       cdl::dark_cloud_cover,
    cdl::doji,               cdl::doji_star,             cdl::dragonfly_doji,
    cdl::engulfing,          cdl::evening_doji_star,     cdl::evening_star,
    cdl::gap_side_side_white, cdl::gravestone_doji,      cdl::hammer,
    cdl::hanging_man,        cdl::harami,                cdl::harami_cross,
    cdl::high_wave,          cdl::hikkake,               cdl::hikkake_mod,
    cdl::homing_pigeon,      cdl::identical_three_crows, cdl::in_neck,
    cdl::inverted_hammer,    cdl::kicking,               cdl::kicking_by_length,
    cdl::ladder_bottom,      cdl::long_legged_doji,      cdl::long_line,
    cdl::marubozu,           cdl::matching_low,          cdl::mat_hold,
    cdl::morning_doji_star,  cdl::morning_star,          cdl::on_neck,
    cdl::piercing,           cdl::rickshaw_man,          cdl::rise_fall_three_methods,
    cdl::separating_lines,   cdl::shooting_star,         cdl::short_line,
    cdl::spinning_top,       cdl::stalled_pattern,       cdl::stick_sandwich,
    cdl::takuri,             cdl::tasuki_gap,            cdl::thrusting,
    cdl::tristar,            cdl::unique_three_river,    cdl::upside_gap_two_crows,
    cdl::xside_gap_three_methods,
};

template <size_t... K>
constexpr std::array<CandlePatternDef, kTaPatternCount> make_table(std::index_sequence<K...>) noexcept {
  // Name, lookback and recognizer are paired by position alone. A recognizer listed out of order
  // still compiles, but runs under another pattern's name and lookback.
  return {{{kTaPatternRows[K].name, kTaPatternRows[K].description, kRecognizers[K], kTaPatternRows[K].lookback,
            kTaPatternRows[K].has_penetration, kTaPatternRows[K].default_penetration,
            kTaPatternRows[K].confirm}...}};
}

constexpr std::array<CandlePatternDef, kTaPatternCount> kTable =
    make_table(std::make_index_sequence<kTaPatternCount>{});

void ring_init(CandleRing* ring, const TaParams* p, int32_t k) noexcept {
  std::memset(ring, 0, sizeof(*ring));
  ring->params = *p;
  ring->count = 0;
  ring->last = -1;
  ring->pattern = k;
  // The zeroed bar field would name bar 0 as pending; -10 fails the b >= 0 test in hikkake_step.
  ring->hikkake = {-10, 0};
}

// The gate: below the lookback only a pattern with memory runs its recognizer.
inline int32_t ring_step(CandleRing* ring, const CandlePatternDef& row) noexcept {
  int64_t t = ring->last;
  // Recognizers such as breakaway read bar t - 4 unchecked, so the lookback has to cover their
  // reach. With lookback 12, bars 0 to 11 give 0 and bar 12 is the first one judged.
  if ((row.confirm & 1) == 0 && t < row.lookback) return 0;
  return row.recognize(ring, t, &ring->params, &ring->hikkake);
}

template <size_t K>
int32_t cdl_lookback(const TaParams*) noexcept {
  return kTaPatternRows[K].lookback;
}

template <size_t K>
void* cdl_create(const TaParams* p, int64_t) noexcept {
  auto* ring = static_cast<CandleRing*>(ta_calloc(1, sizeof(CandleRing)));
  // K is stored in the ring because cdl_update is one function for all patterns and finds its row
  // through that number.
  if (ring != nullptr) ring_init(ring, p, K);
  return ring;
}

void cdl_update(void* state, const TaRow* row, double* out) noexcept {
  auto* ring = static_cast<CandleRing*>(state);
  cdl_push(ring, row->open, row->high, row->low, row->close);
  out[0] = static_cast<double>(ring_step(ring, kTable[ring->pattern]));
}

void cdl_free(void* state) noexcept { ta_free(state); }

void* cdl_clone(const void* state) noexcept {
  void* mem = ta_alloc(sizeof(CandleRing));
  if (mem != nullptr) std::memcpy(mem, state, sizeof(CandleRing));
  return mem;
}

int32_t cdl_copy(void* dst, const void* src) noexcept {
  // memcpy on overlapping memory is undefined, hence the test for self-copy. dst must already hold
  // a whole CandleRing; its pattern number, parameters and pending Hikkake are all replaced.
  if (dst != src) std::memcpy(dst, src, sizeof(CandleRing));
  return 0;
}

template <size_t K>
int32_t cdl_batch(const TaSeries* s, const TaParams* p, int64_t, int64_t nbar) noexcept {
  // The ring lives on the stack, so a batch allocates nothing, starts from an empty history and
  // keeps no state between calls.
  CandleRing ring;
  ring_init(&ring, p, K);
  const CandlePatternDef& row = kTable[K];
  int64_t o = 0, h = 0, l = 0, c = 0;
  for (int64_t i = 0; i < nbar; ++i) {
    // An absent column keeps its previous value (0 before the first bar).
    if (s->open) o = s->open[i];
    if (s->high) h = s->high[i];
    if (s->low) l = s->low[i];
    if (s->close) c = s->close[i];
    cdl_push(&ring, o, h, l, c);
    int32_t v = ring_step(&ring, row);
    if (s->out[0]) s->out[0][i] = static_cast<double>(v);
    // A pattern has one real output; further columns the caller supplied are filled with zeros.
    for (int k = 1; k < kTaMaxOutputs; ++k) {
      if (s->out[k]) s->out[k][i] = 0.0;
    }
  }
  return 1;
}

template <size_t... K>
constexpr std::array<TaSlotRow, kTaPatternCount> make_rows(std::index_sequence<K...>) noexcept {
  return {{{kTaPatternRows[K].name,
            TaSlots{cdl_lookback<K>, nullptr, cdl_create<K>, cdl_update, cdl_free, cdl_clone, cdl_copy,
                    cdl_batch<K>, nullptr},
            nullptr}...}};
}

constexpr std::array<TaSlotRow, kTaPatternCount> kRows = make_rows(std::make_index_sequence<kTaPatternCount>{});

}  // namespace

const CandlePatternDef* cdl_pattern_table() noexcept { return kTable.data(); }

// A const at namespace scope has internal linkage by default; extern makes the table visible to
// other translation units.
extern const TaSlotTable kTaSlotsPatterns = {kRows.data(), kTaPatternCount};

}  // namespace tn::ta
