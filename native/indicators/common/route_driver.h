// The batch protocol of the route kinds over a lane group of L symbols: per group a zeroed state, its
// init, the input tiles of every bar tile, one step per bar, the copy of the step outputs into the job's
// rows, and the overflow bound after the group. Allocation failures set *job.oom and end the call.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/route_gathers.h"
#include "common/route_kinds.h"
#include "scalar/common.h"
#include "scalar/support.h"

namespace tn::ind {

// How a kind's input tiles are filled.
enum class RouteInput { kX, kNatr, kDm, kAdx, kKc };

struct RouteShape {
  int32_t inputs;   // double input tiles
  int32_t outputs;  // 1 or 3
  int32_t iplanes;  // integer twin planes (0: none)
  RouteInput how;
};

inline RouteShape route_shape(int32_t kind) noexcept {
  switch (kind) {
    case 45:
      return {2, 1, 1, RouteInput::kNatr};
    case 46:
    case 47:
      return {2, 1, 2, RouteInput::kDm};
    case 48:
    case 49:
      return {3, 1, 3, RouteInput::kAdx};
    case 52:
    case 54:
      return {1, 3, 0, RouteInput::kX};
    case 55:
      return {2, 3, 2, RouteInput::kKc};
    default:
      return {1, 1, 0, RouteInput::kX};
  }
}

// Everything one call of the batch slot owns: the tiles and inv_scale.
template <int L>
struct RouteTiles {
  double* buf = nullptr;
  int64_t* ibuf = nullptr;
  double* in[3] = {nullptr, nullptr, nullptr};
  double* out[3] = {nullptr, nullptr, nullptr};
  double inv_scale[2 * L];
  int32_t tile = 0;
  ~RouteTiles() {
    xfree(buf);
    xfree(ibuf);
  }
  bool make(const Job& job, const RouteShape& sh) noexcept {
    tile = tile_size();
    const int32_t planes = sh.inputs + sh.outputs;
    buf = ind_tile_buffer(planes);
    if (buf == nullptr) return false;
    if (sh.iplanes > 0) {
      ibuf = ind_tile_buffer_i64(sh.iplanes);
      if (ibuf == nullptr) return false;
    }
    const int64_t plane = static_cast<int64_t>(tile) * L;
    for (int32_t i = 0; i < sh.inputs; ++i) in[i] = buf + i * plane;
    for (int32_t o = 0; o < sh.outputs; ++o) out[o] = buf + (sh.inputs + o) * plane;
    const DD inv = dd_quot(1.0, static_cast<double>(job.scale));
    for (int j = 0; j < L; ++j) inv_scale[j] = inv.hi, inv_scale[L + j] = inv.lo;
    return true;
  }
};

template <int L>
void route_fill_inputs(const Job& job, const RouteShape& sh, RouteTiles<L>& t, const LaneRows<L>& row,
                       int64_t t0, int32_t len, GroupMax& gm) noexcept {
  const int64_t plane = static_cast<int64_t>(t.tile) * L;
  switch (sh.how) {
    case RouteInput::kX:
      return gather_maxabs<L>(job.x, row, t0, len, t.in[0], gm);
    case RouteInput::kNatr:
      gather_maxabs<L>(job.x, row, t0, len, t.in[0], gm);
      return tr_step<L>(job.high, job.low, job.x, row, t0, len, t.in[1], t.ibuf);
    case RouteInput::kDm:
      return ind_dm_gather<L>(job, row, t0, len, t.in[0], t.in[1], t.ibuf, gm);
    case RouteInput::kAdx:
      return adx_step<L>(job.high, job.low, job.x, row, t0, len, t.in[0], t.in[1], t.in[2], t.ibuf,
                         t.ibuf + plane, t.ibuf + 2 * plane);
    case RouteInput::kKc:
      return ind_kc_gather<L>(job, row, t0, len, t.in[0], t.in[1], t.ibuf, gm);
  }
}

// Frees a state (and ADXR's ring) when the group ends.
template <class S>
void route_release(S* s) noexcept {
  if constexpr (requires { s->ring; }) xfree(s->ring);
  xfree(s);
}

// Runs one kind over symbols [first, end). Init is called as init(state, job, inv_scale) and returns 0,
// or -4 when the state could not obtain its own memory.
template <int L, int W, class S, class Init>
void route_run(const Job& job, int64_t first, int64_t end, Init init) noexcept {
  const RouteShape sh = route_shape(job.kind);
  RouteTiles<L> t;
  if (!t.make(job, sh)) {
    raise_flag(job.oom);
    return;
  }
  const int64_t nbar = job.nbar;
  double* rows_out[3] = {job.out0, job.out1, job.out2};
  const double* const bufs[3] = {t.in[0], t.in[1], t.in[2]};
  double step_out[3 * L] = {};  // every step writes it; the zeros quiet -O3's maybe-uninitialized
  for (int64_t g = first; g < end; g += L) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const LaneRows<L> row = group_rows<L>(job, g, end);
    auto* s = static_cast<S*>(xaligned_alloc(64, sizeof(S)));
    if (s == nullptr) {
      raise_flag(job.oom);
      return;
    }
    std::memset(static_cast<void*>(s), 0, sizeof(S));
    if (init(s, job, t.inv_scale) != 0) {
      route_release(s);
      raise_flag(job.oom);
      return;
    }
    for (int64_t t0 = 0; t0 < nbar; t0 += t.tile) {
      const int32_t len = static_cast<int32_t>(nbar - t0 < t.tile ? nbar - t0 : t.tile);
      route_fill_inputs<L>(job, sh, t, row, t0, len, gm);
      for (int32_t k = 0; k < len; ++k) {
        ind_route_step<W>(s, bufs, k, step_out);
        for (int32_t o = 0; o < sh.outputs; ++o) {
          for (int j = 0; j < L; ++j) t.out[o][k * L + j] = step_out[o * L + j];
        }
      }
      for (int32_t o = 0; o < sh.outputs; ++o) lane_scatter<L>(t.out[o], rows_out[o], row, t0, len);
    }
    route_release(s);
    gm.finish();
  }
}

// Slot 0 of a row for kinds 40-55: lane groups of L symbols, smoothing stages in vectors of W lanes.
template <int L, int W>
void ind_route_batch(const Job& job, int64_t first, int64_t end) noexcept {
  auto plain = [](auto* s, const Job& j, const double* inv) noexcept {
    ind_route_init(s, j, inv);
    return 0;
  };
  auto ratio = [](auto* s, const Job& j, const double*) noexcept {
    ind_route_init(s, j);
    return 0;
  };
  auto flagged = [](int32_t flag) noexcept {
    return [flag](auto* s, const Job& j, const double* inv) noexcept {
      ind_route_init(s, j, inv, flag);
      return 0;
    };
  };
  switch (job.kind) {
    case 40:
      return route_run<L, W, DemaState<L>>(job, first, end, plain);
    case 41:
      return route_run<L, W, TemaState<L>>(job, first, end, plain);
    case 42:
      return route_run<L, W, T3State<L>>(job, first, end, plain);
    case 43:
      return route_run<L, W, TrixState<L>>(job, first, end, ratio);
    case 44:
      return route_run<L, W, CmoState<L>>(job, first, end, ratio);
    case 45:
      return route_run<L, W, NatrState<L>>(job, first, end, ratio);
    case 46:
      return route_run<L, W, DmState<L>>(job, first, end, flagged(1));
    case 47:
      return route_run<L, W, DmState<L>>(job, first, end, flagged(0));
    case 48:
      return route_run<L, W, DxState<L>>(job, first, end, plain);
    case 49:
      return route_run<L, W, AdxrState<L>>(job, first, end,
                                           [](AdxrState<L>* s, const Job& j, const double* inv) noexcept {
                                             return ind_route_init(s, j, inv);
                                           });
    case 50:
      return route_run<L, W, OscState<L>>(job, first, end, flagged(0));
    case 51:
      return route_run<L, W, OscState<L>>(job, first, end, flagged(1));
    case 52:
      return route_run<L, W, MacdRouteState<L>>(job, first, end, flagged(1));
    case 53:
      return route_run<L, W, RmaState<L>>(job, first, end, plain);
    case 54:
      return route_run<L, W, MacdRouteState<L>>(job, first, end, flagged(0));
    case 55:
      return route_run<L, W, KcState<L>>(job, first, end, plain);
    default:
      return;
  }
}

}  // namespace tn::ind
