// Building the two catalogue instances: the constant entries and one entry per pattern row, sorted by
// group rank and name, then each joined by name to its routine row. An entry without a row keeps no
// routines and is marked a placeholder.
#include "catalogue.h"

#include <cstring>
#include <initializer_list>

#include "frame.h"
#include "kernel_table.h"
#include "lookbacks.h"
#include "pattern_rows.h"

namespace tn::ta {

namespace {

// The position in this list is the group's rank and therefore the first sort key. Moving or
// inserting a name shifts the ids of the entries.
constexpr const char* kGroups[] = {"Cycle Indicators",      "Math Operators",      "Math Transform",
                                   "Momentum Indicators",   "Overlap Studies",     "Pattern Recognition",
                                   "Price Transform",       "Statistic Functions", "Volatility Indicators",
                                   "Volume Indicators",     "Quant Features",      "Options and Volatility"};

bool sorts_before(const TaFunctionDef& a, const TaFunctionDef& b) noexcept {
  uint32_t ra = ta_group_rank(a.group), rb = ta_group_rank(b.group);
  if (ra != rb) return ra < rb;
  return std::strcmp(a.name, b.name) < 0;
}

TaFunctionDef pattern_entry(const TaPatternRow& row) noexcept {
  TaFunctionDef e{};
  e.name = row.name;
  e.group = "Pattern Recognition";
  e.description = row.description;
  e.inputs = kInOpen | kInHigh | kInLow | kInClose;
  if (row.has_penetration) {
    e.nparams = 1;
    // Kind 1 marks a real parameter, here with the accepted range 0 to 3e37 and the row's own
    // default.
    e.params[0] = {"penetration", 1, row.default_penetration, 0.0, 3e37};
  }
  e.noutputs = 1;
  e.outputs[0] = {"integer", 1};
  e.exactness = 0;
  e.flags = 3;
  return e;
}

// Searches the tables in the order listed, and the first row with exactly this name wins. A table
// that is missing from the list is never searched, so entries whose rows are only there would
// become placeholders.
const TaSlotRow* find_row(const char* name) noexcept {
  for (const TaSlotTable* t : {&kTaSlotsMath, &kTaSlotsOverlap, &kTaSlotsMomentum, &kTaSlotsOperators,
                               &kTaSlotsDecayLag, &kTaSlotsRolling, &kTaSlotsMaFunctions,
                               &kTaSlotsChannels, &kTaSlotsAdaptive, &kTaSlotsBandsSar, &kTaSlotsCycle,
                               &kTaSlotsPatterns,
                               // The momentum, volume, volatility and statistics families.
                               &kTaSlotsMomentumRsi, &kTaSlotsMomentumMacd, &kTaSlotsDirectional,
                               &kTaSlotsAroonCciMfi, &kTaSlotsStochastics, &kTaSlotsVolumeRange,
                               &kTaSlotsVolumeFlow, &kTaSlotsDistribution, &kTaSlotsStatistics,
                               &kTaSlotsMomentsFlow, &kTaSlotsSwingChop, &kTaSlotsQuantRv,
                               &kTaSlotsMomentumApo, &kTaSlotsBarShape,
                               &kTaSlotsVolatilityRange, &kTaSlotsVortexWad,
                               &kTaSlotsTrendFilters,
                               // Oscillators, bands and regression features.
                               &kTaSlotsMomentumOscillators, &kTaSlotsMomentumKst, &kTaSlotsMomentumSmi,
                               &kTaSlotsVolatilityBands, &kTaSlotsRegressionHurst}) {
    for (int32_t i = 0; i < t->count; ++i) {
      if (std::strcmp(t->rows[i].name, name) == 0) return &t->rows[i];
    }
  }
  return nullptr;
}

// The array must hold the constant and the pattern entries together: 204 + 61 = 265.
// catalogue.entries points into this same object, so an Instance must stay where it was built;
// copying it would leave the copy pointing at the original's entries.
struct Instance {
  TaFunctionDef entries[kTaCount];
  TaCatalogue catalogue;

  explicit Instance(bool lanes4) noexcept {
    int32_t n = 0;
    // The constant entries and the pattern entries; the sort alone decides the ids (names are unique).
    for (int32_t i = 0; i < kTaStaticCount; ++i) entries[n++] = kTaStaticEntries[i];
    for (int32_t i = 0; i < kTaPatternCount; ++i) entries[n++] = pattern_entry(kTaPatternRows[i]);
    // Insertion sort: each entry is lifted out, larger ones move up a place, and it drops into the
    // gap. The cost is quadratic, but it is paid once per instance.
    for (int32_t i = 1; i < n; ++i) {
      TaFunctionDef key = entries[i];
      int32_t j = i - 1;
      while (j >= 0 && sorts_before(key, entries[j])) {
        entries[j + 1] = entries[j];
        --j;
      }
      entries[j + 1] = key;
    }
    for (int32_t i = 0; i < n; ++i) {
      const TaSlotRow* row = find_row(entries[i].name);
      if (row == nullptr) {
        entries[i].slots = TaSlots{};
        entries[i].placeholder = true;
        continue;
      }
      entries[i].slots = row->slots;
      // The momentum, volume, volatility, statistic, quant and option entries take theirs from the table.
      if (TaLookbackFn lookback = ta_table_lookback(entries[i].name)) entries[i].slots.lookback = lookback;
      // Applied after the row's slots are copied, or the copy would overwrite it. A null variant
      // keeps the common fast batch.
      if (lanes4 && row->fast_batch_lanes4 != nullptr) entries[i].slots.fast_batch = row->fast_batch_lanes4;
      entries[i].placeholder = false;
    }
    catalogue = {lanes4 ? "neon2x2" : "scalar", n, entries};
  }
};

}  // namespace

// NULL and unknown groups get 99, which sorts them behind the twelve known ones.
uint32_t ta_group_rank(const char* group) noexcept {
  if (group == nullptr) return 99;
  for (uint32_t r = 0; r < sizeof(kGroups) / sizeof(kGroups[0]); ++r) {
    if (std::strcmp(group, kGroups[r]) == 0) return r;
  }
  return 99;
}

const TaCatalogue* ta_catalogue_neon() noexcept {
  // A function-local static is built on the first call, and C++ makes concurrent first callers
  // wait until it is complete. The returned pointer stays valid until the program's static objects
  // are destroyed.
  static const Instance instance(true);
  return &instance.catalogue;
}

const TaCatalogue* ta_catalogue_scalar() noexcept {
  static const Instance instance(false);
  return &instance.catalogue;
}

const TaCatalogue* ta_catalogue() noexcept {
  const char* path = tn::cpu_path_table()->name;
  // Only the first four characters are compared, so every path name beginning with "neon" selects
  // this instance.
  return std::strncmp(path, "neon", 4) == 0 ? ta_catalogue_neon() : ta_catalogue_scalar();
}

}  // namespace tn::ta
