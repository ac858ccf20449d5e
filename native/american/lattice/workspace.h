// Per-thread holder of the lattice buffers: one per kernel variant and row, in a per-thread slot of its
// own, freed by tree_workspace_free when the thread ends.
#pragma once

#include <cstdint>

namespace tn::lattice {

struct TreeWorkspace {
  double* start_rows;    // 2·E: the two layer rows of the starting-volatility passes
  double* start_payoff;  // E
  double* one_rows;      // 2·W·E: the one-lane path
  double* one_payoff;    // E
  double* lane_rows;     // lanes·2·W·E: the four-lane path (one lane on the "scalar" row)
  double* lane_payoff;   // lanes·E
  int32_t steps;         // of the last sizing; −1 before the first
  int32_t width;
};

// Byte sizes of the six buffers for (steps, width, lanes), E = 2·tree_max_band(steps) + 3 node slots.
struct TreeWorkspaceSizes {
  int64_t bytes[6];
};
TreeWorkspaceSizes tree_workspace_sizes(int32_t steps, int32_t width, int32_t lanes) noexcept;

// Makes the buffers fit (steps, width): nothing changes when the key matches; otherwise all six are
// re-allocated (max(size, 64) bytes, 64-byte aligned, zero-filled). When an allocation fails every buffer
// is freed, the key becomes (−1, −1) and the result is false.
bool tree_workspace_size(TreeWorkspace* ws, int32_t steps, int32_t width, int32_t lanes) noexcept;

// The slot deleter: frees the buffers and the holder; NULL does nothing.
void tree_workspace_free(void* ws) noexcept;

// The calling thread's holder in per-thread slot `slot`, created empty on first use (the slot table is
// created too; failing that aborts). NULL when the holder itself cannot be allocated.
TreeWorkspace* tree_workspace_in_slot(int32_t slot) noexcept;

// The kernel variants that own a holder each.
enum class TreeVariant : int32_t {
  kNeonPrice,
  kNeonIv2,
  kNeonIv3,
  kNeonIv4,
  kScalarPrice,
  kScalarIv2,
  kScalarIv3,
  kScalarIv4,
  kCount
};
// The slot index of a variant (all eight are reserved together, once per process).
int32_t tree_variant_slot(TreeVariant v) noexcept;

namespace testing {
int64_t live_workspaces() noexcept;        // holders alive in the process
int64_t workspace_allocations() noexcept;  // buffer allocations since start
}  // namespace testing

}  // namespace tn::lattice
