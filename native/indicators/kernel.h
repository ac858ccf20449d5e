// The three-row kernel table of the exact indicators, the row chooser and the job runner. Rows are named by
// lane layout ("neon2x2", "neon1x4", "scalar"); every row gives the same bits. The table is separate from
// the frame's KernelTable: tn_set_cpu_path only picks between a "neon" path and "scalar".
#pragma once

#include <atomic>
#include <cstdint>

#include "function_ref.h"
#include "job.h"

struct IndStream;

namespace tn::ind {

struct IndStreamState;

struct IndKernel {
  const char* name;
  int32_t lanes;
  // Slot 0: every output of the job for symbols [first, end).
  void (*batch)(const Job* job, int64_t first, int64_t end) noexcept;
  // Slot 1: 0 with *out set, 1 when the kind has no streaming form, -4 when memory runs out.
  int32_t (*stream_new)(int32_t kind, int64_t nsym, int64_t scale, const int32_t ip[4], const double rp[4],
                        IndStreamState** out) noexcept;
  // Slot 2: one bar of every series.
  void (*stream_update)(IndStreamState* state, const int64_t* col, const int64_t* high, const int64_t* low,
                        const int64_t* close, const int64_t* volume, const int64_t* x2, int32_t session,
                        double* out) noexcept;
  // Slot 3: frees the state and its buffers.
  void (*stream_free)(IndStreamState* state) noexcept;
  // Slot 4: quantises n prices, returns the off-grid count.
  int64_t (*quantize_chunk)(const double* x, int64_t n, int64_t* out, double scale) noexcept;
  // Slot 5: the largest |x| as an unsigned magnitude (|INT64_MIN| = 2^63).
  uint64_t (*maxabs_chunk)(const int64_t* x, int64_t n) noexcept;
};

const IndKernel* ind_get_neon2x2() noexcept;
const IndKernel* ind_get_neon1x4() noexcept;
const IndKernel* ind_get_scalar() noexcept;

// The row for a kind (streams, quantising and the max-abs scan ask with kind 0).
const IndKernel* ind_variant_for_kind(int32_t kind) noexcept;

// Runs the job to completion on the worker pool (threads <= 0: the whole pool).
void run(const Job& job, int32_t threads) noexcept;

// Runs task(i) for i in [0, n) on the pool (threads <= 0: the whole pool), each under the row's switches.
void run_row_tasks(const IndKernel* row, int64_t n, int32_t threads,
                   FunctionRef<void(int64_t) noexcept> task) noexcept;

// Largest |x[i]| over n values on the whole pool; false when the chunk array cannot be allocated.
bool par_maxabs(const int64_t* x, int64_t n, uint64_t* result) noexcept;

// Switches of the row whose block the calling thread runs (the scalar row outside a block). Each row reads
// the environment once per process for itself.
int32_t tile_size() noexcept;     // TN_IND_BT: multiple of 16 in [16, 2048]; unset 1024 (scalar), 256 (lanes)
bool prefetch_on() noexcept;      // TN_IND_PF
bool nt_on() noexcept;            // TN_IND_NT: output tiles leave through non-temporal stores
int32_t fin_setting() noexcept;   // TN_IND_FIN: 1 or 0
int32_t neon_setting() noexcept;  // TN_IND_NEON: 0 default mix, 1 all neon1x4, 2 all neon2x2
// The finishing width of the row the calling thread runs: 4 (neon2x2), 2 (neon1x4), 1 (scalar).
int32_t finishing_width() noexcept;

// Text to integer in the manner of atoi, saturating instead of wrapping.
int64_t parse_switch(const char* text) noexcept;

// The calling thread's largest-|tick| cell of the row it runs (made at 0.0 on first use); NULL when it cannot
// be made, after setting *job.oom.
double* group_max_cell(const Job& job) noexcept;

// Sets *flag to 1 (relaxed atomic store; never 0). NULL does nothing.
inline void raise_flag(int32_t* flag) noexcept {
  if (flag != nullptr) std::atomic_ref<int32_t>(*flag).store(1, std::memory_order_relaxed);
}

// After a recurrence group: the 2^46 bound and, with a window >= 1, the 2^53 bound on max x window.
void check_group(const Job& job, double group_max) noexcept;

namespace testing {
// Makes the chooser answer row for every kind; nullptr restores the chooser.
void force_row(const IndKernel* row) noexcept;
// Runs a job on the given row directly.
void run_on_row(const IndKernel* row, const Job& job, int32_t threads) noexcept;
// Overrides the cached switches of one row (nullptr: every row); reset_switches makes every row re-read
// the environment values.
void set_switches(const IndKernel* row, int32_t tile, int32_t fin, int32_t pf, int32_t nt) noexcept;
void reset_switches() noexcept;
// A row's cached switches as {tile, fin, pf, nt}, read from the environment first if not yet read.
void row_switches(const IndKernel* row, int32_t out[4]) noexcept;
// The row whose slots a stream runs on (fixed when it was made).
const IndKernel* stream_row(const ::IndStream* stream) noexcept;
}  // namespace testing

}  // namespace tn::ind
