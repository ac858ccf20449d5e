// Support routines of the scalar build shared by the tiled kernels: tile buffers, the lane gather, and the
// true-range and directional-movement steps over four symbols, which also raise the thread's largest |tick|.
#pragma once

#include <cstdint>

namespace tn::ind {

// 64-byte aligned, max(64, planes x tile x 512) bytes; NULL when the allocation fails. Free with tn::xfree.
double* ind_tile_buffer(int32_t planes) noexcept;
int64_t* ind_tile_buffer_i64(int32_t planes) noexcept;

// dst[4i + j] = rows[j][i] as double for i < count; with prefetch on, the next count values of each row are
// requested after it is converted.
void ind_lane_gather(const int64_t* const rows[4], int32_t count, double* dst) noexcept;

// True range of bars first .. first + count - 1 of four symbols (0 at bar 0; bar 1 uses the close of bar
// 0) into tr_rows (lane j at j x tile_size()) and, gathered, into dst.
void ind_tr_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar, const int64_t sym[4],
                 int64_t first, int32_t count, double* dst, int64_t* tr_rows) noexcept;

// +DM, -DM and the true range of the same bars.
void ind_adx_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar, const int64_t sym[4],
                  int64_t first, int32_t count, double* dst_pdm, double* dst_mdm, double* dst_tr, int64_t* pdm_rows,
                  int64_t* mdm_rows, int64_t* tr_rows) noexcept;

}  // namespace tn::ind
