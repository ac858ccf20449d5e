// The GPU hand-off of the exact indicators: the CPU exports' checks, then the whole batch to the optional
// module's entry point. Without a module every accepted call fails with -3.
#include <cstdint>
#include <mutex>
#include <string>

#include "frame.h"
#include "fronts.h"
#include "gpu_module.h"
#include "job.h"
#include "json_text.h"
#include "kernel.h"
#include "nan.h"
#include "record.h"

namespace tn::ind {
namespace {

using CudaBatch = int32_t (*)(int32_t, int64_t, int64_t, int64_t, const int64_t*, const int64_t*, const int64_t*,
                              const int64_t*, const int32_t*, const double*, double*, int32_t);

// The lookup runs once per process, on the first call that passes the argument checks, and
// concurrent first callers wait for it. A null result is kept like any other, so a module
// installed later is not seen until the process restarts.
CudaBatch cuda_batch() noexcept {
  static std::once_flag once;
  static CudaBatch fn = nullptr;
  // The cast carries no type check: CudaBatch has to match the module's function argument for
  // argument.
  std::call_once(once, [] { fn = reinterpret_cast<CudaBatch>(gpu_module_symbol("tncuda_ind_batch")); });
  return fn;
}

// These are the names run_window records under on the CPU, so a device record differs by its
// "cuda" tag and not by its name. The default stands for kVwap, the one accepted kind without a
// case.
const char* record_name(int32_t kind) noexcept {
  switch (kind) {
    case kSma:
      return "ind_sma";
    case kEma:
      return "ind_ema";
    case kRollingVar:
      return "ind_rolling_var";
    case kBbands:
      return "ind_bbands";
    case kZscore:
      return "ind_zscore";
    case kRsi:
      return "ind_rsi";
    default:
      return "ind_vwap";
  }
}

}  // namespace
}  // namespace tn::ind

namespace ti = tn::ind;

// out holds one plane of nsym x nbar doubles, or three planes back to back for kRollingVar and
// kBbands. option goes to the module untouched, and shape->threads is not used.
extern "C" TN_API int32_t tn_indicators_cuda(int32_t kind, const IndShape* shape, const int64_t* high,
                                             const int64_t* low, const int64_t* close, const int64_t* volume,
                                             const int32_t* iparams, int32_t niparams, const double* rparams,
                                             int32_t nrparams, double* out, int32_t option) {
  return tn::guard("ind_cuda", [&]() -> int32_t {
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    // The unsigned compare folds a negative nrparams into the upper bound. At least one integer is
    // required because ip[0] is read as the window whatever the kind, and four is the size of the
    // local arrays filled below.
    if (static_cast<uint32_t>(nrparams) > 4 || niparams < 1 || niparams > 4 || close == nullptr || out == nullptr ||
        iparams == nullptr || (nrparams > 0 && rparams == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "ind_cuda: bad argument");
    }
    const bool accepted = kind == ti::kSma || kind == ti::kEma || kind == ti::kRollingVar || kind == ti::kBbands ||
                          kind == ti::kZscore || kind == ti::kRsi || kind == ti::kVwap;
    if (static_cast<uint32_t>(kind) > 15 || !accepted) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "ind_cuda: kind not on the GPU path");
    }
    if (kind == ti::kVwap && (high == nullptr || low == nullptr || volume == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "ind_cuda: vwap needs high, low, volume");
    }
    int32_t ip[4] = {0, 0, 0, 0};
    // Reals the caller leaves out keep these defaults: rparams {1.5} with nrparams 1 gives {1.5,
    // 2.0, 0.0, 0.0}.
    double rp[4] = {2.0, 2.0, 0.0, 0.0};
    for (int32_t i = 0; i < niparams; ++i) ip[i] = iparams[i];
    for (int32_t i = 0; i < nrparams; ++i) rp[i] = rparams[i];
    const int64_t n = shape->nsym * shape->nbar;
    if (kind != ti::kVwap) {
      if (int32_t st = ti::ind_check_window(ip[0], "ind_cuda")) return st;
    } else {
      // The bounds of tn_indicators_vwap: the module sums as the CPU kernel does.
      if (static_cast<uint32_t>(ip[0]) > 65536) return tn::set_last_error(TN_ERR_BAD_ARG, "ind_cuda: w in [0, 65536]");
    }
    // run_window marks the same two kinds as recurrences, whose largest tick is bounded together
    // with the window. The other kinds pass 0.
    const int64_t window = (kind == ti::kEma || kind == ti::kRsi) ? ip[0] : 0;
    // The module is given no overflow flag to raise, so the ticks are tested before the call.
    if (int32_t st = ti::ind_check_ticks(close, n, window, "ind_cuda", nullptr)) return st;
    if (kind == ti::kVwap) {
      if (int32_t st = ti::ind_check_ticks(high, n, 0, "ind_cuda", nullptr)) return st;
      if (int32_t st = ti::ind_check_ticks(low, n, 0, "ind_cuda", nullptr)) return st;
      for (int64_t i = 0; i < n; ++i) {
        if (static_cast<uint64_t>(volume[i]) >= (uint64_t{1} << 40)) {
          return tn::set_last_error(TN_ERR_BAD_ARG, "ind_cuda: volume must be in [0, 2^40)");
        }
      }
    }
    // Resolved after the checks, so a bad argument gets the same answer with or without a module.
    ti::CudaBatch fn = ti::cuda_batch();
    if (fn == nullptr) {
      return tn::set_last_error(TN_ERR_GPU, "ind_cuda: CUDA module not installed or has no indicators");
    }
    const int32_t status = fn(kind, shape->nsym, shape->nbar, shape->scale, high, low, close, volume, ip, rp, out,
                              option);
    if (status != 0) return tn::set_last_error(status, "ind_cuda: device error");
    const int32_t nout = (kind == ti::kRollingVar || kind == ti::kBbands) ? 3 : 1;
    // Covers all nout planes, and comes before recording so that the record holds what the caller
    // receives.
    tn::canon_nan_array(out, n * nout);
    if (tn::recording_active()) {
      const std::string head = ti::join_members({tn::param_int_json("nsym", shape->nsym),
                                                 tn::param_int_json("nbar", shape->nbar),
                                                 tn::param_int_json("scale", shape->scale)});
      if (kind == ti::kVwap) {
        const tn::RecordedArray ins[4] = {ti::ticks_view("volume", volume, n), ti::ticks_view("high", high, n),
                                          ti::ticks_view("low", low, n), ti::ticks_view("close", close, n)};
        const tn::RecordedArray outs[1] = {ti::real_view("out0", out, n)};
        tn::record_call("ind_vwap", n, ins, head + "," + tn::param_int_json("w", ip[0]), outs, "cuda");
      } else {
        const tn::RecordedArray ins[1] = {ti::ticks_view("x", close, n)};
        const tn::RecordedArray outs[3] = {ti::real_view("out0", out, n), ti::real_view("out1", out + n, n),
                                           ti::real_view("out2", out + 2 * n, n)};
        // The same four members that run_window records. Values a kind does not use are written as
        // 0, so the 2.0 defaults in rp do not show up in the record of, say, kSma.
        const std::string params =
            ti::join_members({head, tn::param_int_json("w", ip[0]),
                              tn::param_int_json("p1", kind == ti::kRollingVar ? ip[1] : 0),
                              tn::param_real_json("d0", kind == ti::kBbands ? rp[0] : 0.0),
                              tn::param_real_json("d1", kind == ti::kBbands ? rp[1] : 0.0)});
        tn::record_call(ti::record_name(kind), n, ins, params, std::span(outs, static_cast<size_t>(nout)), "cuda");
      }
    }
    tn::clear_last_error();
    return TN_OK;
  });
}
