/*
 * Fixes the templated lane steps at four lanes and allocates the buffers they fill. The buffer
 * functions share one size rule, and the caller owns what they return. The step functions turn
 * four symbol indices into row offsets and pass the rest straight through, so they keep no state
 * between calls.
 */
#include "scalar/support.h"

#include <cstdint>

#include "common/tile_steps.h"
#include "frame.h"
#include "kernel.h"
#include "scalar/common.h"

namespace tn::ind {
namespace {

// Negative planes count as zero, and the 64-byte floor keeps the request non-zero then. Doubles
// and int64 values are both 8 bytes, so one size serves both buffers.
size_t tile_bytes(int32_t planes) noexcept {
  const size_t b = static_cast<size_t>(planes > 0 ? planes : 0) * static_cast<size_t>(tile_size()) * 512;
  return b < 64 ? 64 : b;
}

}  // namespace

double* ind_tile_buffer(int32_t planes) noexcept {
  return static_cast<double*>(xaligned_alloc(64, tile_bytes(planes)));
}

int64_t* ind_tile_buffer_i64(int32_t planes) noexcept {
  return static_cast<int64_t*>(xaligned_alloc(64, tile_bytes(planes)));
}

void ind_lane_gather(const int64_t* const rows[4], int32_t count, double* dst) noexcept {
  lane_gather<4>(rows, count, dst);
}

void ind_tr_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar,
                 const int64_t sym[4], int64_t first, int32_t count, double* dst, int64_t* tr_rows) noexcept {
  // Each lane's offset is its symbol index times nbar: with 1000 bars a row, symbol 3 starts at
  // element 3000 of high, low and close.
  const LaneRows<4> row{{sym[0] * nbar, sym[1] * nbar, sym[2] * nbar, sym[3] * nbar}, {0, 0, 0, 0}};
  tr_step<4>(high, low, close, row, first, count, dst, tr_rows);
}

void ind_adx_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar,
                  const int64_t sym[4], int64_t first, int32_t count, double* dst_pdm, double* dst_mdm,
                  double* dst_tr, int64_t* pdm_rows, int64_t* mdm_rows, int64_t* tr_rows) noexcept {
  const LaneRows<4> row{{sym[0] * nbar, sym[1] * nbar, sym[2] * nbar, sym[3] * nbar}, {0, 0, 0, 0}};
  adx_step<4>(high, low, close, row, first, count, dst_pdm, dst_mdm, dst_tr, pdm_rows, mdm_rows, tr_rows);
}

}  // namespace tn::ind
