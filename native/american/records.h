// Argument records of the American block kernels (kernel-table slots 1 to 5). Plain, non-owning: every
// pointer refers to caller memory that outlives the kernel call; the kernels read the inputs and write only
// through the output pointers of the rows they were given.
#pragma once

#include <atomic>
#include <cstdint>

namespace tn {

// Slots 3, 4 and 5 (ALO). Row j of a run is the option index[j] (j itself when index is NULL).
struct AloArgs {
  const double* S;         // spot
  const double* K;         // strike
  const double* T;         // years to expiry
  const double* r;         // rate
  const double* q;         // dividend yield
  const double* sigma;     // volatility (price and Greek runs); NULL in the implied-volatility run
  const double* target;    // market price (implied-volatility run); NULL otherwise
  const double* start;     // starting volatility per option (implied-volatility run); NULL otherwise
  const int32_t* is_call;  // non-zero: call
  const int64_t* index;    // the group's sorted option list; NULL: identity
  double* out;             // slot 5: price at idx; slot 4: nine values at 9·idx + k; slot 3: σ at idx
  double* greeks3;         // slot 3: vega, volga, ultima at idx, n + idx, 2n + idx; or NULL
  double* greeks9;         // slot 3: the nine values at 9·idx + k; or NULL
  int64_t n;               // size of the whole batch (row stride of greeks3)
  int32_t group;           // ALO group 0..6 of the run
  int32_t max_evals;       // iteration budget
  int32_t alo_start;       // 0 or 1
  int32_t* flags;          // slot 3: one flag per option (1: price flat in σ); or NULL
  int32_t need;            // slot 4: kAloNeedAll, or the slots one bumped row of the named Greeks needs
  double* boundary;        // slot 4: per option, its base row's boundary (kAloBoundaryStride a row), or NULL
  int32_t boundary_rows;   // slot 4: rows per option, the base row first (option of row idx: idx / rows)
  // Slot 5 with shared boundaries: 0 solves each row's own; 1 solves it and stores it at
  // boundary + kAloPriceBoundaryStride · boundary_of[idx]; 2 reads it from there instead of solving.
  // Slot 4, need kAloNeedAll: 2 reads the row's boundary from its option's record (filled beforehand with the
  // boundary of an option equal in the put-equivalent strike, expiry, rates and volatility) instead of
  // solving.
  int32_t boundary_mode;
  const int64_t* boundary_of;  // slot 5, modes 1 and 2: the stored boundary of each option, or NULL
  // Slot 4, the time and rate rows: with row_boundary_mode 1 a row whose row_boundary_of[idx] is not negative
  // stores its solved boundary (kAloRowBoundaryStride at row_boundary + that slot's offset); with 2 every
  // row reads it from its slot (solved by a row of the same boundary problem) instead of solving.
  int32_t row_boundary_mode;
  double* row_boundary;
  const int64_t* row_boundary_of;
};

// Row stride of AloArgs::row_boundary: each part of the row's boundary jet at the nodes 0..N (33c + j).
inline constexpr int64_t kAloRowBoundaryStride = 4 * 33;

// Row stride of AloArgs::boundary in slot 5: the boundary values at the nodes 0..N of the largest node set.
inline constexpr int64_t kAloPriceBoundaryStride = 33;

// Row stride of AloArgs::boundary: value and three σ coefficients at the nodes 0..N of the largest node set
// (4j + c), then the boundary's derivatives in T, in r and in q at the same nodes (from the offsets below).
inline constexpr int64_t kAloBoundaryTimeAt = 4 * 33;
inline constexpr int64_t kAloBoundaryRateAt = 5 * 33;
inline constexpr int64_t kAloBoundaryYieldAt = 6 * 33;
inline constexpr int64_t kAloBoundaryStride = 7 * 33;

// Slot 4's needs: all nine values, or only those a central difference of the named Greeks reads (the
// others are NaN). The smaller needs run on smaller jets and so cost a fraction of the whole.
inline constexpr int32_t kAloNeedAll = 0;
inline constexpr int32_t kAloNeedSpotAtBase = 1;  // delta, gamma at a bumped spot
inline constexpr int32_t kAloNeedSpotSigma = 2;   // delta, gamma at a bumped σ
inline constexpr int32_t kAloNeedSpotVega = 3;    // delta, gamma, vega
inline constexpr int32_t kAloNeedRates = 4;       // vega, rho
inline constexpr int32_t kAloNeeds = 5;

// Slots 1 and 2 (lattice). Dense arrays: row j is entry j of every array.
struct AmArgs {
  const double* S;               // 1: spot
  const double* K;               // 2: strike
  const double* T;               // 3: years to expiry
  const double* r;               // 4: rate
  const double* q;               // 5: dividend yield
  const double* target;          // 6: price to match (slot 1); NULL for slot 2
  const double* sigma;           // 7: volatility (slot 2); NULL for slot 1
  const int32_t* is_call;        // 8: non-zero: call
  double* sigma_out;             // 9: solved σ (slot 1); NULL for slot 2
  double* greeks_out;            // 10: σ-derivative row g at g·count (vega, volga, ultima), or NULL
  double* price_out;             // 11: price (slot 2); NULL for slot 1
  int64_t count;                 // 12: rows in the record; stride of the greeks_out rows
  int32_t steps;                 // 13: lattice time steps
  int32_t richardson;            // 14: 0 or 1
  int32_t smoothing;             // 15: 0 or 1
  int32_t order;                 // 16: 2, 3 or 4 (slot 1; anything else is 2)
  int32_t max_evals;             // 17: evaluation budget (slot 1; below 1 means 16)
  std::atomic<int32_t>* failed;  // 18: set to 1 when a kernel's workspace could not be allocated; may be NULL
};

}  // namespace tn
