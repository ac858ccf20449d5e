// The bar tiles of one long series: the plan (tiles per symbol, tile length, join length, lane groups),
// the two runs of every tile on the pool, then on the calling thread the check of every join and the
// reruns of the tiles that have not joined.
#include "series_lanes.h"

#include <atomic>
#include <cstring>

#include "frame.h"
#include "thread_pool.h"

namespace tn::ind {

namespace {

std::atomic<int64_t> g_join_override{0};
std::atomic<int64_t> g_reruns{0};
std::atomic<int64_t> g_groups{0};

// Bars a tile spans at least: shorter ones cost more in their starts than their lanes give back.
constexpr int64_t kMinTile = 2048;

int64_t max64(int64_t a, int64_t b) noexcept {
  return a > b ? a : b;
}

// The kernels' storage for one call, freed with it.
struct Scratch {
  void* p = nullptr;
  ~Scratch() { xfree(p); }
};

// Tile j of a symbol covers bars [j step, j step + row_bars); the last one ends with the series. Its
// outputs count from bar join of its row on, where the tile before it ends, so the tiles' counted bars
// follow one another without a gap.
// Lanes a group of tiles runs, by this machine's measured tables (one symbol x 1,000,000 bars): the row's
// whole group for EMA and ATR, one vector of four for RSI, MACD, ADX and Keltner, whose wider groups spill
// their several double-double states out of the registers.
int64_t group_width(const IndKernel* row, const Job& job) noexcept {
  const int64_t width = int64_t{row->lanes} * 4;
  const bool narrow = job.kind == kRsi || job.kind == kMacd || job.kind == kAdx || job.kind == kKeltner;
  return narrow && width > 4 ? 4 : width;
}

struct Plan {
  int64_t first = 0, count = 0;  // symbols
  int64_t tiles = 0;             // bar tiles a symbol
  int64_t step = 0;              // bars between tile starts
  int64_t join = 0;              // row_bars - step, at least join_bars
  int64_t row_bars = 0;
  int64_t lanes = 0, groups = 0;  // groups of group_width lanes
};

// The most lane groups the bars allow: tiles at least kMinTile long and `reach` join lengths apart, so that
// the join runs cost at most 2 / reach of the work.
Plan plan(const IndKernel* row, const Job& job, int64_t first, int64_t end, int32_t threads) noexcept {
  Plan p;
  const int64_t forced = g_join_override.load(std::memory_order_relaxed);
  if (forced < 0) return p;
  const int64_t join = join_bars(job) == 0 ? 0 : forced > 0 ? forced : join_bars(job);
  const int64_t count = end - first;
  const int64_t width = group_width(row, job);
  if (join == 0 || count < 1 || job.nbar <= join) return p;
  const int32_t pool = thread_pool().size(), cap = thread_cap();
  int32_t most = threads <= 0 || threads > pool ? pool : threads;
  if (cap > 0 && cap < most) most = cap;
  for (int32_t groups = most; groups >= 1; --groups) {
    const int64_t reach = groups == 1 ? 4 : 8;
    int64_t tiles = groups * width / count;
    const int64_t longest = (job.nbar - join) / max64(reach * join, kMinTile);
    if (groups == 1 && tiles > longest) tiles = longest;
    if (tiles < 2) continue;
    const int64_t step = (job.nbar - join) / tiles;
    if (step < reach * join || step < kMinTile) continue;
    p.first = first, p.count = count, p.tiles = tiles, p.step = step;
    p.row_bars = job.nbar - (tiles - 1) * step;
    p.join = p.row_bars - step;
    p.lanes = count * tiles;
    p.groups = (p.lanes + width - 1) / width;
    return p;
  }
  return p;
}

// A job of one lane over bars [a, a + n) of symbol row `base`, writing from bar `from` of that span on and
// leaving its final state in `state`.
void run_span(const IndKernel* row, const Job& job, int64_t base, int64_t a, int64_t n, int64_t from,
              double* state) noexcept {
  const int64_t start = base + a;
  Job one = job;
  one.nsym = 1;
  one.nbar = n;
  one.row_start = &start;
  one.write_from = &from;
  one.lane_state = state;
  run_row_tasks(row, 1, 1, [&](int64_t) noexcept { row->batch(&one, 0, 1); });
}

bool same_state(const double* a, const double* b) noexcept {
  return std::memcmp(a, b, sizeof(double) * kLaneStateDoubles) == 0;
}

// Tile j of the symbol row at `base` has not met the true state `truth` at its join bar c: runs it again
// from four times further back each time (from bar 0 at the latest, which is the serial run) until its state
// at c is the true one, then over the rest of its row, writing the bars after c; its final state goes to
// `last`. False when memory ran out.
bool rerun_tile(const IndKernel* row, const Job& job, const Plan& p, int64_t base, int64_t j,
                const double* truth, double* last) noexcept {
  const int64_t c = j * p.step + p.join - 1;
  const int64_t end = j * p.step + p.row_bars;
  double probe[kLaneStateDoubles] = {};
  for (int64_t back = 4 * p.join;; back *= 4) {
    const int64_t a = c + 1 - back > 0 ? c + 1 - back : 0;
    if (a > 0) {
      run_span(row, job, base, a, c + 1 - a, c + 1 - a, probe);
      if (job.oom != nullptr && *job.oom != 0) return false;
      if (!same_state(probe, truth)) continue;
    }
    run_span(row, job, base, a, end - a, c + 1 - a, last);
    return true;
  }
}

}  // namespace

int64_t join_bars(const Job& job) noexcept {
  const int64_t w = job.w;
  int64_t warm = 0, tau = 0;
  switch (job.kind) {
    case kEma:
      warm = w, tau = (w + 1) / 2 + 1;
      break;
    case kRsi:
    case kAtr:
      warm = w + 1, tau = w;
      break;
    case kMacd: {
      const int64_t slow = max64(job.w, job.p1);
      warm = slow + job.p2, tau = (slow + 1) / 2 + (job.p2 + 1) / 2 + 2;
      break;
    }
    case kAdx:
      warm = 2 * w, tau = 2 * w;
      break;
    case kKeltner:
      warm = max64(w, int64_t{job.p1} + 1), tau = max64((w + 1) / 2 + 1, job.p1);
      break;
    default:
      return 0;
  }
  return warm + 128 * tau + 256;
}

bool run_series_lanes(const IndKernel* row, const Job& job, int64_t first, int64_t end,
                      int32_t threads) noexcept {
  const Plan p = plan(row, job, first, end, threads);
  if (p.tiles == 0) return false;
  // Per lane: its row start, the bar its outputs count from in each run, its state after each run.
  const int64_t n = p.lanes;
  Scratch mem;
  const size_t bytes =
      static_cast<size_t>(n) * (3 * sizeof(int64_t) + 2 * sizeof(double) * kLaneStateDoubles);
  mem.p = xmalloc(bytes);
  if (mem.p == nullptr) {
    raise_flag(job.oom);
    return true;
  }
  std::memset(mem.p, 0, bytes);  // a kind keeps fewer doubles than the room holds; the rest compare as zeros
  auto* start = static_cast<int64_t*>(mem.p);
  int64_t* from_join = start + n;
  int64_t* from_row = from_join + n;
  auto* at_join = reinterpret_cast<double*>(from_row + n);
  double* at_end = at_join + n * kLaneStateDoubles;
  for (int64_t v = 0; v < n; ++v) {
    const int64_t s = p.first + v / p.tiles, j = v % p.tiles;
    start[v] = s * job.nbar + j * p.step;
    from_join[v] = p.join;              // the join run writes nothing
    from_row[v] = j == 0 ? 0 : p.join;  // the first tile starts with the series itself
  }
  Job join = job;
  join.nsym = n, join.nbar = p.join, join.row_start = start, join.write_from = from_join,
  join.lane_state = at_join;
  Job whole = job;
  whole.nsym = n, whole.nbar = p.row_bars, whole.row_start = start, whole.write_from = from_row;
  whole.lane_state = at_end;
  const int64_t width = group_width(row, job);
  g_groups.fetch_add(p.groups, std::memory_order_relaxed);
  run_row_tasks(row, p.groups, static_cast<int32_t>(p.groups), [&](int64_t g) noexcept {
    const int64_t a = g * width, b = a + width < n ? a + width : n;
    row->batch(&join, a, b);
    row->batch(&whole, a, b);
  });
  // An overflow fails the call (its outputs are unspecified), and so does memory running out.
  if ((job.overflow != nullptr && *job.overflow != 0) || (job.oom != nullptr && *job.oom != 0)) return true;
  for (int64_t v = 0; v < n; ++v) {
    const int64_t j = v % p.tiles;
    if (j == 0 || same_state(at_join + v * kLaneStateDoubles, at_end + (v - 1) * kLaneStateDoubles)) continue;
    const int64_t base = (p.first + v / p.tiles) * job.nbar;
    g_reruns.fetch_add(1, std::memory_order_relaxed);
    if (!rerun_tile(row, job, p, base, j, at_end + (v - 1) * kLaneStateDoubles,
                    at_end + v * kLaneStateDoubles)) {
      return true;
    }
  }
  return true;
}

namespace testing {
void set_join_bars(int64_t bars) noexcept {
  g_join_override.store(bars, std::memory_order_relaxed);
}
int64_t tile_reruns() noexcept {
  return g_reruns.load(std::memory_order_relaxed);
}
int64_t tile_groups() noexcept {
  return g_groups.load(std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace tn::ind
