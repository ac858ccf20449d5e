// The lookback table of the momentum, volume, volatility, statistic, quant and option entries.
#pragma once

#include <cstdint>

#include "catalogue.h"

namespace tn::ta {

using TaLookbackFn = int32_t (*)(const TaParams*);

// The lookback routine of the entry with this name, or NULL when the table has none.
TaLookbackFn ta_table_lookback(const char* name) noexcept;
// The number of rows (120).
int32_t ta_table_lookback_count() noexcept;

}  // namespace tn::ta
