// The kernel rows, the row chooser, the job runner, each row's switch caches and magnitude cell, and the
// hidden test hooks.
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "kernel.h"
#include "kernel_table.h"
#include "bar_chunks.h"
#include "lane_rows.h"
#include "scalar/scalar.h"
#include "series_lanes.h"
#include "thread_pool.h"
#include "tls_slots.h"

namespace tn::ind {
namespace {

// The lane rows run the lane-group kernels in blocks of 16 and 8 symbols and their recurrence streams in
// groups of 4 and 2; stream release and the chunk routines are the scalar row's.
constexpr IndKernel kNeon2x2{"neon2x2", 4, ind_batch_neon2x2, ind_stream_new_neon2x2, ind_stream_update_neon2x2,
                             ind_stream_free, ind_quantize_chunk, ind_maxabs_chunk};
constexpr IndKernel kNeon1x4{"neon1x4", 2, ind_batch_neon1x4, ind_stream_new_neon1x4, ind_stream_update_neon1x4,
                             ind_stream_free, ind_quantize_chunk, ind_maxabs_chunk};
constexpr IndKernel kScalar{"scalar", 1, ind_batch, ind_stream_new, ind_stream_update, ind_stream_free,
                            ind_quantize_chunk, ind_maxabs_chunk};

std::atomic<const IndKernel*> g_forced{nullptr};

// TN_IND_NEON: -1 not read, 0 default mix, 1 neon1x4 for everything, 2 neon2x2 for everything.
std::atomic<int32_t> g_neon{-1};

// The switches each row reads from the environment for itself: TN_IND_FIN (-1 until read, else 0 or 1),
// the tile length (0 until read, published last with release order), prefetch and TN_IND_NT.
struct RowCaches {
  int32_t default_tile;
  std::atomic<int32_t> fin{-1};
  std::atomic<int32_t> tile{0};
  std::atomic<int32_t> pf{0};
  std::atomic<int32_t> nt{0};
};

constexpr int kRows = 3;  // neon2x2, neon1x4, scalar
RowCaches g_caches[kRows] = {{256}, {256}, {1024}};

// The row whose block the calling thread runs (scalar outside a block).
thread_local int t_row = 2;

int row_index(const IndKernel* row) noexcept {
  return row == &kNeon2x2 ? 0 : row == &kNeon1x4 ? 1 : 2;
}

RowCaches& current() noexcept {
  return g_caches[t_row];
}

// Runs blocks of one row on this thread and restores the caller's row after.
struct RowScope {
  int saved;
  explicit RowScope(const IndKernel* row) noexcept : saved(t_row) { t_row = row_index(row); }
  ~RowScope() { t_row = saved; }
  RowScope(const RowScope&) = delete;
  RowScope& operator=(const RowScope&) = delete;
};

int32_t read_neon() noexcept {
  const char* v = std::getenv("TN_IND_NEON");
  if (v == nullptr) return 0;
  return parse_switch(v) == 1 ? 1 : 2;
}

int32_t read_fin() noexcept {
  const char* v = std::getenv("TN_IND_FIN");
  if (v == nullptr) return 1;
  return parse_switch(v) != 0 ? 1 : 0;
}

int32_t clamp_tile(int64_t v) noexcept {
  if (v <= 16) return 16;
  if (v > 2048) v = 2048;
  return static_cast<int32_t>(v & ~int64_t{15});
}

void read_tile(RowCaches& c) noexcept {
  const char* bt = std::getenv("TN_IND_BT");
  const int32_t tile = bt == nullptr ? c.default_tile : clamp_tile(parse_switch(bt));
  const char* nt = std::getenv("TN_IND_NT");
  const char* pf = std::getenv("TN_IND_PF");
  c.nt.store(nt == nullptr ? 0 : static_cast<int32_t>(parse_switch(nt) != 0), std::memory_order_relaxed);
  c.pf.store(pf != nullptr && parse_switch(pf) != 0 ? 1 : 0, std::memory_order_relaxed);
  c.tile.store(tile, std::memory_order_release);
}

int32_t fin_of(RowCaches& c) noexcept {
  int32_t v = c.fin.load(std::memory_order_acquire);
  if (v < 0) {
    v = read_fin();
    c.fin.store(v, std::memory_order_release);
  }
  return v;
}

int32_t tile_of(RowCaches& c) noexcept {
  int32_t t = c.tile.load(std::memory_order_acquire);
  if (t == 0) {
    read_tile(c);
    t = c.tile.load(std::memory_order_acquire);
  }
  return t;
}

// Each row's magnitude cell lives in a per-thread slot of its own.
int32_t group_slot() noexcept {
  static const int32_t neon2x2 = tls_slot_index_new();
  static const int32_t neon1x4 = tls_slot_index_new();
  static const int32_t scalar = tls_slot_index_new();
  return t_row == 0 ? neon2x2 : t_row == 1 ? neon1x4 : scalar;
}

void free_cell(void* p) {
  xfree(p);
}

}  // namespace

const IndKernel* ind_get_neon2x2() noexcept {
  return &kNeon2x2;
}
const IndKernel* ind_get_neon1x4() noexcept {
  return &kNeon1x4;
}
const IndKernel* ind_get_scalar() noexcept {
  return &kScalar;
}

int64_t parse_switch(const char* text) noexcept {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  constexpr int64_t kCap = int64_t{1} << 40;  // far above every switch's range; never wraps
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < kCap) v = v * 10 + (*p - '0');
    ++p;
  }
  if (v > kCap) v = kCap;
  return neg ? -v : v;
}

int32_t neon_setting() noexcept {
  int32_t v = g_neon.load(std::memory_order_acquire);
  if (v < 0) {
    v = read_neon();
    g_neon.store(v, std::memory_order_release);
  }
  return v;
}

int32_t fin_setting() noexcept {
  return fin_of(current());
}

int32_t tile_size() noexcept {
  return tile_of(current());
}

int32_t finishing_width() noexcept {
  return t_row == 0 ? 4 : t_row == 1 ? 2 : 1;
}

bool prefetch_on() noexcept {
  RowCaches& c = current();
  tile_of(c);
  return c.pf.load(std::memory_order_relaxed) != 0;
}

bool nt_on() noexcept {
  RowCaches& c = current();
  tile_of(c);
  return c.nt.load(std::memory_order_relaxed) != 0;
}

namespace {
// The route kinds (40-55 in their table's order) whose lane rows are no faster than scalar here: CMO,
// MINUS_DM, DX and ADXR.
constexpr int32_t kRouteCmo = kRouteFirst + 4, kRouteMinusDm = kRouteFirst + 7, kRouteDx = kRouteFirst + 8,
                  kRouteAdxr = kRouteFirst + 9;

// The row of a kind by this machine's measured tables (one thread, 1,000 x 10,000 bars): the 4-lane row is
// the fastest for the recurrences, most route kinds, the rolling moments, the stochastic and IV rank, and for
// the streams and chunk routines; the other per-series kinds run the scalar row's code in every row (only
// their finishing width differs), where no lane row is faster, and the route kinds above run no faster on
// lanes, so they take the scalar row itself.
const IndKernel* default_mix(int32_t kind) noexcept {
  switch (kind) {
    case kRouteCmo:
    case kRouteMinusDm:
    case kRouteDx:
    case kRouteAdxr:
    case kSma:
    case kWma:
    case kDonchian:
    case kObv:
    case kVwap:
    case kCorrel:
    case kRvClose:
    case kTwap:
    case kRealized:
    case kHar:
      return &kScalar;
    default:
      return &kNeon2x2;
  }
}
}  // namespace

const IndKernel* ind_variant_for_kind(int32_t kind) noexcept {
  if (const IndKernel* f = g_forced.load(std::memory_order_acquire)) return f;
  const char* path = tn::cpu_path_table()->name;
  if (std::strncmp(path, "neon", 4) != 0) return &kScalar;
  switch (neon_setting()) {
    case 1:
      return &kNeon1x4;
    case 2:
      return &kNeon2x2;
    default:
      break;
  }
  return default_mix(kind);
}

void run_row_tasks(const IndKernel* row, int64_t n, int32_t threads,
                   FunctionRef<void(int64_t) noexcept> task) noexcept {
  parallel_for(thread_pool(), n, threads, [&](int64_t i) noexcept {
    const RowScope scope(row);
    task(i);
  });
}

namespace {
// Long series of a window kind too few for the threads as chunks of bars; else whole blocks of the row's group
// on the pool, and a short end of long series (a single symbol above all) as bar tiles that fill the group,
// else as a block of its own.
void run_row(const IndKernel* row, const Job& job, int32_t threads) noexcept {
  if (job.nsym <= 0 || run_bar_chunks(row, job, threads)) return;
  const int64_t blk = int64_t{row->lanes} * 4;
  const int64_t whole = job.nsym / blk * blk;
  const bool tiled = whole < job.nsym && run_series_lanes(row, job, whole, job.nsym, threads);
  const int64_t end = tiled ? whole : job.nsym;
  run_row_tasks(row, (end + blk - 1) / blk, threads, [&](int64_t i) noexcept {
    const int64_t first = i * blk;
    row->batch(&job, first, first + blk < end ? first + blk : end);
  });
}
}  // namespace

void run(const Job& job, int32_t threads) noexcept {
  run_row(ind_variant_for_kind(job.kind), job, threads);
}

double* group_max_cell(const Job& job) noexcept {
  const int32_t slot = group_slot();
  TlsSlot* table = tls_slots(1);
  if (table[slot].value == nullptr) {
    auto* cell = static_cast<double*>(xmalloc(sizeof(double)));
    if (cell == nullptr) {
      raise_flag(job.oom);
      return nullptr;
    }
    *cell = 0.0;
    table[slot].value = cell;
    table[slot].deleter = free_cell;
  }
  return static_cast<double*>(table[slot].value);
}

void check_group(const Job& job, double group_max) noexcept {
  if (job.recurrence == 0 || job.overflow == nullptr) return;
  constexpr double k46 = 70368744177664.0;
  constexpr double k53 = 9007199254740992.0;
  if (group_max >= k46 ||
      (job.recurrence_window >= 1 && group_max * static_cast<double>(job.recurrence_window) >= k53)) {
    raise_flag(job.overflow);
  }
}

namespace testing {

void force_row(const IndKernel* row) noexcept {
  g_forced.store(row, std::memory_order_release);
}

void run_on_row(const IndKernel* row, const Job& job, int32_t threads) noexcept {
  run_row(row, job, threads);
}

void set_switches(const IndKernel* row, int32_t tile, int32_t fin, int32_t pf, int32_t nt) noexcept {
  for (int r = 0; r < kRows; ++r) {
    if (row != nullptr && row_index(row) != r) continue;
    RowCaches& c = g_caches[r];
    c.fin.store(fin != 0 ? 1 : 0, std::memory_order_relaxed);
    c.pf.store(pf != 0 ? 1 : 0, std::memory_order_relaxed);
    c.nt.store(nt != 0 ? 1 : 0, std::memory_order_relaxed);
    c.tile.store(clamp_tile(tile), std::memory_order_release);
  }
}

void reset_switches() noexcept {
  for (RowCaches& c : g_caches) {
    c.fin.store(-1, std::memory_order_relaxed);
    c.tile.store(0, std::memory_order_release);
  }
  g_neon.store(-1, std::memory_order_relaxed);
}

void row_switches(const IndKernel* row, int32_t out[4]) noexcept {
  RowCaches& c = g_caches[row_index(row)];
  out[0] = tile_of(c);
  out[1] = fin_of(c);
  out[2] = c.pf.load(std::memory_order_relaxed);
  out[3] = c.nt.load(std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace tn::ind
