// Slots 0 to 2 of the two lane rows: "neon2x2" (16 symbols per batch group, four vectors of four lanes;
// streams in groups of 4) and "neon1x4" (8 symbols per group, four vectors of two lanes; streams in pairs).
// Both give the bits of the row "scalar".
#pragma once

#include <cstdint>

#include "job.h"

namespace tn::ind {

void ind_batch_neon2x2(const Job* job, int64_t first, int64_t end) noexcept;
void ind_batch_neon1x4(const Job* job, int64_t first, int64_t end) noexcept;

struct IndStreamState;
int32_t ind_stream_new_neon2x2(int32_t kind, int64_t nsym, int64_t scale, const int32_t ip[4], const double rp[4],
                               IndStreamState** out) noexcept;
int32_t ind_stream_new_neon1x4(int32_t kind, int64_t nsym, int64_t scale, const int32_t ip[4], const double rp[4],
                               IndStreamState** out) noexcept;
void ind_stream_update_neon2x2(IndStreamState* state, const int64_t* col, const int64_t* high, const int64_t* low,
                               const int64_t* close, const int64_t* volume, const int64_t* x2, int32_t session,
                               double* out) noexcept;
void ind_stream_update_neon1x4(IndStreamState* state, const int64_t* col, const int64_t* high, const int64_t* low,
                               const int64_t* close, const int64_t* volume, const int64_t* x2, int32_t session,
                               double* out) noexcept;

}  // namespace tn::ind
