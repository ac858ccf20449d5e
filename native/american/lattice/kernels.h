// The lattice block kernels of kernel-table slots 1 (implied volatility) and 2 (price with vega and
// volga), for the four-lane row "neon2x2" and the one-lane row "scalar", and the batch driver over them.
#pragma once

#include <cstdint>

#include "kernel_table.h"
#include "records.h"

namespace tn::lattice {

inline constexpr int32_t kMaxSteps = 100000;

// Slot 2: price_out[j], greeks_out[j] (vega), greeks_out[count + j] (volga) for rows first .. first+count−1.
template <int L>
void tree_price_block(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_price_block_neon(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_price_block_scalar(const AmArgs& args, int64_t first, int64_t count) noexcept;

// Slot 1: order 3 → Halley (width 3), 4 → Householder (width 4), anything else → Newton (width 2).
void tree_iv_block_neon(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_iv_block_scalar(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_iv_newton_neon(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_iv_halley_neon(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_iv_householder_neon(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_iv_newton_scalar(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_iv_halley_scalar(const AmArgs& args, int64_t first, int64_t count) noexcept;
void tree_iv_householder_scalar(const AmArgs& args, int64_t first, int64_t count) noexcept;

// Solves rows row .. row+L−1 (L = 4: one group of the "neon2x2" path; L = 1: one row of the "scalar" path)
// at width W and writes their outputs. sigma0 (L values) replaces tree_iv_start_sigma when not NULL; evals
// receives the evaluation count when not NULL. False when the workspace could not be allocated (the rows
// are NaN then). For tests and benchmarks.
template <int L, int W>
bool tree_iv_solve(const AmArgs& args, int64_t row, const double* sigma0, int32_t* evals) noexcept;

// Starting volatility of the lattice solve for one row: always in (0, 10) or exactly 0.25. The buffers hold
// 2·E and E doubles for the record's steps.
double tree_iv_start_sigma(const AmArgs& args, int64_t row, double* start_rows,
                           double* start_payoff) noexcept;

// Steps of the starting volatility's coarse lattice: 16 below 128 steps, else steps/8 (never above steps).
int32_t tree_start_steps(int32_t steps) noexcept;
// The European implied volatility of the starting value (degree-8 steps, at most three): s/√T when it lies
// in (0, 10), else 0.
double tree_start_european_sigma(int32_t is_call, double price, double S, double K, double T, double r,
                                 double q) noexcept;

// Runs slot 1 (iv == true) or slot 2 of `table` over rows 0..args.count−1: blocks of table->lanes rows
// (slot 1) or 4·table->lanes rows (slot 2) on the pool with at most `threads` participants (0: all).
// Installs its own failure flag; false when some block's workspace could not be allocated (those rows are
// NaN).
bool lattice_batch(const KernelTable* table, bool iv, const AmArgs& args, int32_t threads) noexcept;

}  // namespace tn::lattice
