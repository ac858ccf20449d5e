// One long series spread over a row's lanes as bar tiles of itself, so that a chart's single symbol fills
// the lane group instead of running alone (the short end of a panel, a few long series, likewise).
//
// A recurrence cannot start mid-series from its true state, but it forgets where it started: a tile that
// starts `join_bars` early, from its own warm-up, carries a state whose distance to the true one decays
// geometrically, and once that distance is far below the last bit the rounding makes the two equal, bit
// for bit, from then on. Each tile runs twice in its lane: once over its join bars alone (its state at the
// join bar), once over its whole row; its outputs count from the join bar on. The state at the join bar is
// checked against the state the tile before it ends with, which is true when that tile was; a tile that
// has not joined runs again from four times further back, and at worst from bar 0, which is the serial
// run itself. So every output is the serial run's, whatever the input.
#pragma once

#include <cstdint>

#include "job.h"
#include "kernel.h"

namespace tn::ind {

// Bars a tile started mid-series runs before its state is checked: the kind's warm-up, 128 time constants
// of its slowest chain of recurrences (1 / (1 - decay) each) and 256 more. 0 for a kind that does not
// keep its lane state.
int64_t join_bars(const Job& job) noexcept;

// Computes symbols [first, end) of the job as bar tiles on the row, over at most `threads` lane groups
// (<= 0: the pool), when they are long enough for tiles of a few join lengths; false, with nothing read or
// written, when they are not.
bool run_series_lanes(const IndKernel* row, const Job& job, int64_t first, int64_t end,
                      int32_t threads) noexcept;

namespace testing {
// Forces every tile's join length to `bars` (> 0; tiles then rarely join at first), turns the bar tiles off
// (< 0), or restores the kinds' own lengths (0).
void set_join_bars(int64_t bars) noexcept;
// Tiles run again because they had not joined, and lane groups of tiles run, since the process started.
int64_t tile_reruns() noexcept;
int64_t tile_groups() noexcept;
}  // namespace testing

}  // namespace tn::ind
