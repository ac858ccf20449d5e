// The routines of the row "scalar": the batch kernel, the stream slots and the two chunk routines. The lane
// rows "neon2x2" and "neon1x4" share its per-series streams, stream release, chunk routines and per-symbol kernels.
#pragma once

#include <cstdint>

#include "job.h"

namespace tn::ind {

struct IndStreamState;

void ind_batch(const Job* job, int64_t first, int64_t end) noexcept;

int32_t ind_stream_new(int32_t kind, int64_t nsym, int64_t scale, const int32_t ip[4], const double rp[4],
                       IndStreamState** out) noexcept;
void ind_stream_update(IndStreamState* state, const int64_t* col, const int64_t* high, const int64_t* low,
                       const int64_t* close, const int64_t* volume, const int64_t* x2, int32_t session,
                       double* out) noexcept;
void ind_stream_free(IndStreamState* state) noexcept;

int64_t ind_quantize_chunk(const double* x, int64_t n, int64_t* out, double scale) noexcept;
uint64_t ind_maxabs_chunk(const int64_t* x, int64_t n) noexcept;

}  // namespace tn::ind
