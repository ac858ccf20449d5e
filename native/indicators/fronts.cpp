// The batch exports of the exact indicators: each checks its arguments in a fixed order, fills one job,
// runs it on the pool, turns the kernels' flags into a status, records the call and clears the last error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame.h"
#include "fronts.h"
#include "job.h"
#include "json_text.h"
#include "kernel.h"
#include "nan.h"
#include "record.h"

// The exports take this struct by pointer across a C interface, so its size and field offsets are
// part of the binary contract. Reordering or resizing a field stops the build here instead of
// shifting what callers pass.
static_assert(sizeof(IndShape) == 32);
static_assert(offsetof(IndShape, nsym) == 0 && offsetof(IndShape, nbar) == 8 && offsetof(IndShape, scale) == 16 &&
              offsetof(IndShape, threads) == 24);

namespace tn::ind {

// Returns 0 or the status to hand back, which is why callers write "if (st = ...) return st". It
// has to come before any use of nsym x nbar: the product is formed without a further overflow test
// everywhere after it.
int32_t ind_check_shape(const IndShape* shape) noexcept {
  if (shape == nullptr) return set_last_error(TN_ERR_BAD_ARG, "indicators: NULL shape");
  if (shape->nsym < 0 || shape->nbar < 0) {
    return set_last_error(TN_ERR_BAD_ARG, "indicators: nsym and nbar must be >= 0");
  }
  // One unsigned comparison covers both ends. Scale 0 wraps to 2^64 - 1 and a negative scale stays
  // huge, so both fail, while 2^31 gives 2^31 - 1 and just passes.
  if (static_cast<uint64_t>(shape->scale) - 1 > (uint64_t{1} << 31) - 1) {
    return set_last_error(TN_ERR_BAD_ARG, "indicators: scale must be in [1, 2^31]");
  }
  // No array can hold more values; the element count must not overflow anywhere below.
  if (!counts_fit(shape->nsym, shape->nbar)) return set_last_error(TN_ERR_BAD_ARG, "indicators: nsym x nbar too large");
  return 0;
}

// Expects counts that are not negative, since a negative product would pass the cap; callers test
// the signs first. 2^40 x 2^30 fails by overflow, and 2^30 x 2^30 = 2^60 fits an int64 but fails
// the cap. With 2^59 doubles, even the byte count of 2^62 still fits. An empty shape is accepted.
bool counts_fit(int64_t nsym, int64_t nbar) noexcept {
  int64_t n = 0;
  return !__builtin_mul_overflow(nsym, nbar, &n) && n <= (int64_t{1} << 59);
}

// Both ends are included. The fixed-point sums rely on the upper limit: fixed_square.h bounds a
// window of 65536 squares below 2^227. Exports that need at least 2 test that themselves before
// they get here.
int32_t ind_check_window(int32_t w, const char* name) noexcept {
  if (w >= 1 && w <= 65536) return 0;
  return set_last_error(TN_ERR_BAD_ARG, name, "window must be in [1, 65536]");
}

namespace {

// Lets an export accept some null outputs while refusing a call that asks for none at all.
bool all_null(std::initializer_list<const void*> ps) noexcept {
  for (const void* p : ps) {
    if (p != nullptr) return false;
  }
  return true;
}

// Fields not set here keep the defaults of Job{}, so an export fills in just what its kind needs.
// flag and oom point at locals of the caller, which is sound because run returns after the work is
// done. A null flag suits exports that test their input beforehand; check_group returns at once on
// it.
Job base_job(int32_t kind, const IndShape& s, int32_t* flag, int32_t* oom) noexcept {
  Job job{};
  job.kind = kind;
  job.nsym = s.nsym;
  job.nbar = s.nbar;
  job.scale = s.scale;
  job.overflow = flag;
  job.oom = oom;
  return job;
}

// The flags after a run: out of memory first, then the kind's bound.
int32_t after_run(const char* name, int32_t oom, int32_t flag, const char* overflow_text) noexcept {
  // Read after the run, so the outputs may already be partly written when a status is returned.
  // When both flags are raised, the caller sees the memory failure.
  if (oom != 0) return set_last_error(TN_ERR_NO_MEMORY, name, "out of memory");
  if (flag != 0) return set_last_error(TN_ERR_BAD_ARG, name, overflow_text);
  return 0;
}

// Any value of the n ticks below 1.
bool any_below_one(const int64_t* x, int64_t n) noexcept {
  // Stops at the first such value; with n = 0 the answer is false.
  for (int64_t i = 0; i < n; ++i) {
    if (x[i] < 1) return true;
  }
  return false;
}

// The common path of the exports with one tick column and one window. Bounds particular to one
// kind, such as ddof or a window of at least 2, are tested by the export before it calls this, so
// they are reported ahead of a bad shape.
int32_t run_window(int32_t kind, const char* name, const IndShape* shape, const int64_t* x, int32_t w,
                   int32_t p1, double d0, double d1, double* out0, double* out1, double* out2) {
  if (int32_t st = ind_check_shape(shape)) return st;
  if (int32_t st = ind_check_window(w, name)) return st;
  if (x == nullptr) return set_last_error(TN_ERR_BAD_ARG, name, "NULL input");
  if (all_null({out0, out1, out2})) return set_last_error(TN_ERR_BAD_ARG, name, "no output");
  int32_t flag = 0;
  int32_t oom = 0;
  Job job = base_job(kind, *shape, &flag, &oom);
  // These two kinds switch on check_group, which wants the largest tick below 2^46 and its product
  // with the window below 2^53. The second limit is the tighter one for windows above 2^53 / 2^46
  // = 128: at w = 256 ticks have to stay below 2^45.
  const bool recurrent = kind == kEma || kind == kRsi;
  job.x = x;
  job.recurrence = recurrent ? 1 : 0;
  job.recurrence_window = recurrent ? w : 0;
  job.w = w;
  job.p1 = p1;
  job.d0 = d0;
  job.d1 = d1;
  job.out0 = out0;
  job.out1 = out1;
  job.out2 = out2;
  run(job, shape->threads);
  // The same flag reports different limits, so the message follows the kind: recurrences also
  // depend on the window, the others on the ticks alone.
  if (int32_t st = after_run(name, oom, flag, recurrent ? kRecurrenceText : kTickText)) {
    return st;
  }
  const int32_t nout = (kind == kRollingVar || kind == kBbands) ? 3 : 1;
  // The four parameters are recorded for each window kind, with 0 for those it does not use.
  // tn_indicators_cuda builds the same members, so keep the two in step.
  ind_record_call(name, job, {ticks_view("x", x, job.nsym * job.nbar)},
                  join_members({param_int_json("w", w), param_int_json("p1", p1), param_real_json("d0", d0),
                                param_real_json("d1", d1)}),
                  nout);
  // Reached on success alone; each failure above returns with its own message still set.
  clear_last_error();
  return TN_OK;
}

// atr, adx, keltner, donchian, stoch: windows w[0..nw-1].
int32_t run_hlc(int32_t kind, const char* name, const IndShape* shape, const int64_t* high, const int64_t* low,
                const int64_t* close, const int32_t* w, int32_t nw, double d0, int64_t rec_window, double* out0,
                double* out1, double* out2, int32_t nout) {
  // w must hold at least one entry, because w[0] is read without looking at nw. The windows are
  // tested before the pointers, so a call that is wrong in both ways reports the window.
  if (int32_t st = ind_check_shape(shape)) return st;
  for (int32_t i = 0; i < nw; ++i) {
    if (int32_t st = ind_check_window(w[i], name)) return st;
  }
  // kDonchian is the one kind here that works without a close; its export passes null.
  if (high == nullptr || low == nullptr || (kind != kDonchian && close == nullptr)) {
    return set_last_error(TN_ERR_BAD_ARG, name, "NULL input");
  }
  if (all_null({out0, out1, out2})) return set_last_error(TN_ERR_BAD_ARG, name, "no output");
  int32_t flag = 0;
  int32_t oom = 0;
  Job job = base_job(kind, *shape, &flag, &oom);
  job.high = high;
  job.low = low;
  // The null also picks the shorter input list when the call is recorded below.
  job.x = kind == kDonchian ? nullptr : close;
  job.w = w[0];
  job.p1 = nw > 1 ? w[1] : 0;
  job.p2 = nw > 2 ? w[2] : 0;
  job.d0 = d0;
  job.out0 = out0;
  job.out1 = out1;
  job.out2 = out2;
  // Set for all five kinds, so check_group applies the 2^46 limit to each of them. The product
  // test needs a window of at least 1, so kinds that pass rec_window 0 are held to the 2^46 limit
  // alone.
  job.recurrence = 1;
  job.recurrence_window = rec_window;
  run(job, shape->threads);
  if (int32_t st = after_run(name, oom, flag, kBarText)) return st;
  const int64_t n = job.nsym * job.nbar;
  // The windows are named p0, p1 and p2 here, unlike the w of run_window. Windows beyond nw are
  // left out of the record, although the job carries them as 0.
  std::string params = param_int_json("p0", w[0]);
  // Appended piece by piece: GCC 12 at -O3 takes "," + string for an overlapping copy.
  if (nw > 1) params.append(",").append(param_int_json("p1", w[1]));
  if (nw > 2) params.append(",").append(param_int_json("p2", w[2]));
  params.append(",").append(param_real_json("d0", d0));
  // The input list has a fixed length at each call, hence one call with the close and one without.
  if (job.x != nullptr) {
    ind_record_call(name, job, {ticks_view("high", high, n), ticks_view("low", low, n), ticks_view("close", close, n)},
                    params, nout);
  } else {
    ind_record_call(name, job, {ticks_view("high", high, n), ticks_view("low", low, n)}, params, nout);
  }
  clear_last_error();
  return TN_OK;
}

// The positivity test and the tick check of one realized-measure column.
int32_t realized_column(const int64_t* col, int64_t n) noexcept {
  // A column the caller left out is accepted here; the export has already refused those that its
  // requested outputs need.
  if (col == nullptr) return 0;
  // The measures are built from logarithms of prices, which need values above zero. This runs
  // ahead of the general tick check, so a zero or negative price gets the more precise message.
  if (any_below_one(col, n)) return set_last_error(TN_ERR_BAD_ARG, "realized: prices must be positive");
  return ind_check_ticks(col, n, 0, "realized", nullptr);
}

}  // namespace
}  // namespace tn::ind

using tn::ind::Job;
namespace ti = tn::ind;

// The two unused outputs are passed as null, so the "no output" test of run_window comes down to
// out itself being null.
extern "C" TN_API int32_t tn_indicators_sma(const IndShape* shape, const int64_t* x, int32_t w, double* out) {
  return tn::guard("ind_sma", [&] {
    return ti::run_window(ti::kSma, "ind_sma", shape, x, w, 0, 0.0, 0.0, out, nullptr, nullptr);
  });
}

// Unlike the plain average above, this kind is a recurrence, so large ticks combined with a long
// window can be refused even when each tick is in range.
extern "C" TN_API int32_t tn_indicators_ema(const IndShape* shape, const int64_t* x, int32_t w, double* out) {
  return tn::guard("ind_ema", [&] {
    return ti::run_window(ti::kEma, "ind_ema", shape, x, w, 0, 0.0, 0.0, out, nullptr, nullptr);
  });
}

extern "C" TN_API int32_t tn_indicators_wma(const IndShape* shape, const int64_t* x, int32_t w, double* out) {
  return tn::guard("ind_wma", [&] {
    return ti::run_window(ti::kWma, "ind_wma", shape, x, w, 0, 0.0, 0.0, out, nullptr, nullptr);
  });
}

extern "C" TN_API int32_t tn_indicators_rolling_var(const IndShape* shape, const int64_t* x, int32_t w,
                                                    int32_t ddof, double* out0, double* out1, double* out2) {
  return tn::guard("ind_rolling_var", [&]() -> int32_t {
    // The cast makes a negative ddof a large number, so one comparison leaves 0 and 1. This runs
    // before the shape check.
    if (static_cast<uint32_t>(ddof) > 1) return tn::set_last_error(TN_ERR_BAD_ARG, "rolling_var: ddof must be 0 or 1");
    // The variance divides by w - ddof, which would be 0 for w = 1 with ddof 1.
    if (ddof == 1 && w < 2) return tn::set_last_error(TN_ERR_BAD_ARG, "rolling_var: ddof 1 needs w >= 2");
    // ddof travels in the p1 slot of the job and is recorded under that name.
    return ti::run_window(ti::kRollingVar, "ind_rolling_var", shape, x, w, ddof, 0.0, 0.0, out0, out1, out2);
  });
}

// Both factors are required here and reach the job and the record unchanged; the GPU export
// instead fills in 2.0 for those left out.
extern "C" TN_API int32_t tn_indicators_bbands(const IndShape* shape, const int64_t* x, int32_t w, double d0,
                                               double d1, double* out0, double* out1, double* out2) {
  return tn::guard("ind_bbands", [&] {
    return ti::run_window(ti::kBbands, "ind_bbands", shape, x, w, 0, d0, d1, out0, out1, out2);
  });
}

extern "C" TN_API int32_t tn_indicators_zscore(const IndShape* shape, const int64_t* x, int32_t w, double* out) {
  return tn::guard("ind_zscore", [&] {
    return ti::run_window(ti::kZscore, "ind_zscore", shape, x, w, 0, 0.0, 0.0, out, nullptr, nullptr);
  });
}

extern "C" TN_API int32_t tn_indicators_rsi(const IndShape* shape, const int64_t* x, int32_t w, double* out) {
  return tn::guard("ind_rsi", [&]() -> int32_t {
    // Also catches zero and negative windows with this message; the upper limit is left to
    // run_window.
    if (w < 2) return tn::set_last_error(TN_ERR_BAD_ARG, "rsi: w >= 2");
    return ti::run_window(ti::kRsi, "ind_rsi", shape, x, w, 0, 0.0, 0.0, out, nullptr, nullptr);
  });
}

extern "C" TN_API int32_t tn_indicators_atr(const IndShape* shape, const int64_t* high, const int64_t* low,
                                            const int64_t* close, int32_t w, double* out) {
  return tn::guard("ind_atr", [&] {
    const int32_t ws[1] = {w};
    // The window is widened before doubling because run_hlc has not checked it yet: 2 * w + 2 in
    // 32 bits would overflow for a w near 2^31. For w = 14 the recurrence window is 30, so
    // check_group wants the largest price times 30 below 2^53.
    return ti::run_hlc(ti::kAtr, "ind_atr", shape, high, low, close, ws, 1, 0.0, 2 * int64_t{w} + 2, out, nullptr,
                       nullptr, 1);
  });
}

extern "C" TN_API int32_t tn_indicators_adx(const IndShape* shape, const int64_t* high, const int64_t* low,
                                            const int64_t* close, int32_t w, double* out0, double* out1,
                                            double* out2) {
  return tn::guard("ind_adx", [&]() -> int32_t {
    // Tested ahead of the shape, and stricter than run_hlc, which accepts a window of 1.
    if (w < 2) return tn::set_last_error(TN_ERR_BAD_ARG, "adx: w >= 2");
    const int32_t ws[1] = {w};
    return ti::run_hlc(ti::kAdx, "ind_adx", shape, high, low, close, ws, 1, 0.0, 2 * int64_t{w} + 2, out0, out1,
                       out2, 3);
  });
}

extern "C" TN_API int32_t tn_indicators_keltner(const IndShape* shape, const int64_t* high, const int64_t* low,
                                                const int64_t* close, int32_t w1, int32_t w2, double mult,
                                                double* out0, double* out1, double* out2) {
  return tn::guard("ind_keltner", [&] {
    const int32_t ws[2] = {w1, w2};
    // The longer window sets the bound for both parts: w1 = 20 and w2 = 10 give 2 * 20 + 2 = 42.
    // The 64-bit type keeps the doubling exact for windows not yet checked.
    const int64_t wmax = w1 > w2 ? w1 : w2;
    return ti::run_hlc(ti::kKeltner, "ind_keltner", shape, high, low, close, ws, 2, mult, 2 * wmax + 2, out0, out1,
                       out2, 3);
  });
}

extern "C" TN_API int32_t tn_indicators_donchian(const IndShape* shape, const int64_t* high, const int64_t* low,
                                                 int32_t w, double* out0, double* out1, double* out2) {
  return tn::guard("ind_donchian", [&] {
    const int32_t ws[1] = {w};
    // The null close is what run_hlc expects for this kind, and the recurrence window 0 leaves
    // just the 2^46 limit on prices.
    return ti::run_hlc(ti::kDonchian, "ind_donchian", shape, high, low, nullptr, ws, 1, 0.0, 0, out0, out1, out2,
                       3);
  });
}

extern "C" TN_API int32_t tn_indicators_stoch(const IndShape* shape, const int64_t* high, const int64_t* low,
                                              const int64_t* close, int32_t w1, int32_t w2, int32_t w3,
                                              double* out0, double* out1) {
  return tn::guard("ind_stoch", [&] {
    const int32_t ws[3] = {w1, w2, w3};
    // There is no third output, so at least one of out0 and out1 has to be given. The three
    // windows land in w, p1 and p2 in the order of the arguments.
    return ti::run_hlc(ti::kStoch, "ind_stoch", shape, high, low, close, ws, 3, 0.0, 0, out0, out1, nullptr, 2);
  });
}

extern "C" TN_API int32_t tn_indicators_macd(const IndShape* shape, const int64_t* close, int32_t fast,
                                             int32_t slow, int32_t signal, double* out0, double* out1,
                                             double* out2) {
  // Has a body of its own because it takes one column but three windows, which neither run_window
  // nor run_hlc covers. Errors are reported as "macd", while the call is recorded as "ind_macd".
  return tn::guard("macd", [&]() -> int32_t {
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    if (int32_t st = ti::ind_check_window(fast, "macd")) return st;
    if (int32_t st = ti::ind_check_window(slow, "macd")) return st;
    if (int32_t st = ti::ind_check_window(signal, "macd")) return st;
    if (close == nullptr || ti::all_null({out0, out1, out2})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "macd: NULL argument");
    }
    int32_t flag = 0;
    int32_t oom = 0;
    Job job = ti::base_job(ti::kMacd, *shape, &flag, &oom);
    job.x = close;
    job.w = fast;
    job.p1 = slow;
    job.p2 = signal;
    job.out0 = out0;
    job.out1 = out1;
    job.out2 = out2;
    job.recurrence = 1;
    // fast is not required to be the shorter window, so the larger of the two is taken. signal
    // does not enter the bound: 12, 26 and 9 give 26.
    job.recurrence_window = fast > slow ? fast : slow;
    ti::run(job, shape->threads);
    if (int32_t st = ti::after_run("macd", oom, flag, ti::kRecurrenceText)) return st;
    ti::ind_record_call("ind_macd", job, {ti::ticks_view("close", close, job.nsym * job.nbar)},
                        ti::join_members({tn::param_int_json("fast", fast), tn::param_int_json("slow", slow),
                                          tn::param_int_json("signal", signal)}),
                        3);
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_rv_close(const IndShape* shape, const int64_t* close, int32_t w,
                                                 double annual, double* out) {
  return tn::guard("rv_close", [&]() -> int32_t {
    // Written as a negated comparison so that NaN fails too; annual <= 0 would let it through.
    if (!(annual > 0)) return tn::set_last_error(TN_ERR_BAD_ARG, "rv_close: annual > 0");
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    if (int32_t st = ti::ind_check_window(w, "rv_close")) return st;
    if (close == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "rv_close: NULL argument");
    const int64_t n = shape->nsym * shape->nbar;
    // Log returns need prices above zero, so this goes before the tick check and names the cause.
    if (ti::any_below_one(close, n)) return tn::set_last_error(TN_ERR_BAD_ARG, "rv_close: prices must be positive");
    if (int32_t st = ti::ind_check_ticks(close, n, 0, "rv_close", nullptr)) return st;
    int32_t oom = 0;
    // No overflow flag is wired up, since the prices were tested above. That is why after_run gets
    // a flag of 0 and an empty text below; running out of memory is the failure left to report.
    Job job = ti::base_job(ti::kRvClose, *shape, nullptr, &oom);
    job.x = close;
    job.w = w;
    job.d0 = annual;
    job.out0 = out;
    ti::run(job, shape->threads);
    if (int32_t st = ti::after_run("rv_close", oom, 0, "")) return st;
    ti::ind_record_call("ind_rv_close", job, {ti::ticks_view("close", close, n)},
                        ti::join_members({tn::param_int_json("w", w), tn::param_real_json("annual", annual)}), 1);
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_obv(const IndShape* shape, const int64_t* close, const int64_t* volume,
                                            double* out) {
  return tn::guard("obv", [&]() -> int32_t {
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    if (close == nullptr || volume == nullptr || out == nullptr) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "obv: NULL argument");
    }
    int32_t flag = 0;
    int32_t oom = 0;
    Job job = ti::base_job(ti::kObv, *shape, &flag, &oom);
    job.x = close;
    job.volume = volume;
    job.out0 = out;
    ti::run(job, shape->threads);
    // Neither column is scanned before the run, so a value out of range is reported through the
    // flag. The job is not marked as a recurrence, which leaves check_group out of it.
    if (int32_t st = ti::after_run("obv", oom, flag, "|ticks| and |volume| must be below 2^46")) return st;
    const int64_t n = job.nsym * job.nbar;
    ti::ind_record_call("ind_obv", job, {ti::ticks_view("close", close, n), ti::ticks_view("volume", volume, n)}, "",
                        1);
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_vwap(const IndShape* shape, const int64_t* price, const int64_t* high,
                                             const int64_t* low, const int64_t* close, const int64_t* volume,
                                             const int32_t* session, uint32_t w, double* out) {
  return tn::guard("vwap", [&]() -> int32_t {
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    // w is unsigned, so a negative number passed by a C caller arrives as a huge one and is
    // refused here. 0 is a valid value, unlike in ind_check_window.
    if (w > 65536) return tn::set_last_error(TN_ERR_BAD_ARG, "vwap: w in [0, 65536]");
    if (volume == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "vwap: NULL argument");
    // A session of 2^39 bars of the largest accepted prices and volumes is the first that can leave the
    // 128-bit sums; such a row is terabytes per column.
    if (shape->nbar >= (int64_t{1} << 39)) return tn::set_last_error(TN_ERR_BAD_ARG, "vwap: nbar must be below 2^39");
    const int64_t n = shape->nsym * shape->nbar;
    // Two forms of input: a ready price column, or high, low and close together. With a price, the
    // other three may be null.
    if (price != nullptr) {
      if (int32_t st = ti::ind_check_ticks(price, n, 0, "vwap", nullptr)) return st;
    } else if (high == nullptr || low == nullptr || close == nullptr) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "vwap: NULL argument");
    }
    // This loop also runs when a price is given, so ticks passed beside it are checked as well,
    // although the record below leaves them out.
    for (const int64_t* col : {high, low, close}) {
      if (int32_t st = ti::ind_check_ticks(col, n, 0, "vwap", nullptr)) return st;
    }
    for (int64_t i = 0; i < n; ++i) {
      // A negative volume becomes at least 2^63 after the cast, so one comparison tests both ends
      // of the range.
      if (static_cast<uint64_t>(volume[i]) >= (uint64_t{1} << 40)) {
        return tn::set_last_error(TN_ERR_BAD_ARG, "vwap: volume must be in [0, 2^40)");
      }
    }
    int32_t oom = 0;
    Job job = ti::base_job(ti::kVwap, *shape, nullptr, &oom);
    job.high = high;
    job.low = low;
    job.x = close;
    job.volume = volume;
    job.price = price;
    // May be null. When given, it is one row of nbar entries shared by all symbols, as its
    // recorded length shows.
    job.session = session;
    job.w = static_cast<int32_t>(w);
    job.out0 = out;
    ti::run(job, shape->threads);
    if (int32_t st = ti::after_run("vwap", oom, 0, "")) return st;
    // Built by hand because the number of inputs depends on the form of the call. The test comes
    // first so that a call that is not recorded pays nothing for the vectors and strings.
    if (tn::recording_active()) {
      std::vector<tn::RecordedArray> ins{ti::ticks_view("volume", volume, n)};
      if (price == nullptr) {
        ins.push_back(ti::ticks_view("high", high, n));
        ins.push_back(ti::ticks_view("low", low, n));
        ins.push_back(ti::ticks_view("close", close, n));
      } else {
        ins.push_back(ti::ticks_view("price", price, n));
      }
      if (session != nullptr) ins.push_back({"session", nullptr, session, job.nbar});
      const std::string params = ti::join_members({tn::param_int_json("nsym", job.nsym),
                                                   tn::param_int_json("nbar", job.nbar),
                                                   tn::param_int_json("scale", job.scale),
                                                   tn::param_int_json("w", w)});
      const tn::RecordedArray outs[1] = {ti::real_view("out0", out, n)};
      tn::record_call("ind_vwap", n, ins, params, outs, ti::ind_variant_for_kind(0)->name);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_twap(const IndShape* shape, const int64_t* price, const int32_t* session,
                                             double* out) {
  return tn::guard("twap", [&]() -> int32_t {
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    if (price == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "twap: NULL argument");
    const int64_t n = shape->nsym * shape->nbar;
    if (int32_t st = ti::ind_check_ticks(price, n, 0, "twap", nullptr)) return st;
    int32_t oom = 0;
    Job job = ti::base_job(ti::kTwap, *shape, nullptr, &oom);
    // The price goes into x here, whereas the vwap job keeps x for the close and has price as a
    // slot of its own.
    job.x = price;
    job.session = session;
    job.out0 = out;
    ti::run(job, shape->threads);
    if (int32_t st = ti::after_run("twap", oom, 0, "")) return st;
    // The optional session changes the length of the input list, which is fixed in each call, so
    // the two cases are written out.
    if (session != nullptr) {
      ti::ind_record_call("ind_twap", job, {ti::ticks_view("price", price, n), {"session", nullptr, session, job.nbar}},
                          "", 1);
    } else {
      ti::ind_record_call("ind_twap", job, {ti::ticks_view("price", price, n)}, "", 1);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_correl(const IndShape* shape, const int64_t* x, const int64_t* y,
                                               int32_t y_shared, int32_t w, double* out0, double* out1) {
  return tn::guard("correl", [&]() -> int32_t {
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    if (int32_t st = ti::ind_check_window(w, "correl")) return st;
    if (x == nullptr || y == nullptr || (out0 == nullptr && out1 == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "correl: NULL argument");
    }
    int32_t flag = 0;
    int32_t oom = 0;
    Job job = ti::base_job(ti::kCorrel, *shape, &flag, &oom);
    job.x = x;
    // The second series borrows the price slot of the job.
    job.price = y;
    // Reduced to 0 or 1, so that any nonzero argument gives the same job and the same record.
    job.y_shared = y_shared != 0 ? 1 : 0;
    job.w = w;
    job.out0 = out0;
    job.out1 = out1;
    ti::run(job, shape->threads);
    if (int32_t st = ti::after_run("correl", oom, flag, "|x| and |y| must be below 2^46")) return st;
    const int64_t n = job.nsym * job.nbar;
    ti::ind_record_call("ind_correl", job,
                        {ti::ticks_view("x", x, n), ti::ticks_view("y", y, job.y_shared ? job.nbar : n)},
                        ti::join_members({tn::param_int_json("w", w), tn::param_int_json("y_shared", job.y_shared)}),
                        2);
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_realized(const IndShape* shape, const int64_t* open, const int64_t* high,
                                                 const int64_t* low, const int64_t* close, int64_t nsess,
                                                 const int64_t* off, double* rv, double* bv, double* pk,
                                                 double* gk) {
  return tn::guard("realized", [&]() -> int32_t {
    if (int32_t st = ti::ind_check_shape(shape)) return st;
    // nsess has to be known as not negative before off[nsess] is read below.
    if (nsess < 0 || close == nullptr || off == nullptr) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "realized: NULL argument");
    }
    // rv and bv can do without high and low. open is optional for all four outputs.
    if ((pk != nullptr || gk != nullptr) && (high == nullptr || low == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "realized: pk / gk need high and low");
    }
    // off has nsess + 1 entries, so off[0] is read even when nsess is 0. Together with the loop
    // below, checking the two ends is enough to place each entry in [0, nbar].
    if (off[0] < 0 || off[nsess] > shape->nbar) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "realized: offsets outside [0, nbar]");
    }
    for (int64_t k = 1; k <= nsess; ++k) {
      // Equal neighbours are allowed: {0, 4, 4, 9} with nsess = 3 passes and has an empty middle
      // session, while {0, 5, 4} fails at k = 2.
      if (off[k] < off[k - 1]) return tn::set_last_error(TN_ERR_BAD_ARG, "realized: offsets must not decrease");
    }
    const int64_t n = shape->nsym * shape->nbar;
    for (const int64_t* col : {open, high, low, close}) {
      if (int32_t st = ti::realized_column(col, n)) return st;
    }
    int32_t oom = 0;
    Job job = ti::base_job(ti::kRealized, *shape, nullptr, &oom);
    job.open = open;
    job.high = high;
    job.low = low;
    job.x = close;
    job.nsess = nsess;
    job.off = off;
    job.out0 = rv;
    job.out1 = bv;
    job.out2 = pk;
    job.out3 = gk;
    ti::run(job, shape->threads);
    if (int32_t st = ti::after_run("realized", oom, 0, "")) return st;
    if (tn::recording_active()) {
      // close and off are required and lead the list; the optional columns follow when they are
      // present.
      std::vector<tn::RecordedArray> ins{ti::ticks_view("close", close, n), ti::ticks_view("off", off, nsess + 1)};
      if (open != nullptr) ins.push_back(ti::ticks_view("open", open, n));
      if (high != nullptr) ins.push_back(ti::ticks_view("high", high, n));
      if (low != nullptr) ins.push_back(ti::ticks_view("low", low, n));
      // The outputs hold one value per symbol and session, not one per bar, so their length
      // differs from the n of the inputs.
      const int64_t m = job.nsym * nsess;
      std::vector<tn::RecordedArray> outs;
      if (rv != nullptr) outs.push_back(ti::real_view("rv", rv, m));
      if (bv != nullptr) outs.push_back(ti::real_view("bv", bv, m));
      if (pk != nullptr) outs.push_back(ti::real_view("pk", pk, m));
      if (gk != nullptr) outs.push_back(ti::real_view("gk", gk, m));
      const std::string params = ti::join_members({tn::param_int_json("nsym", job.nsym),
                                                   tn::param_int_json("nbar", job.nbar),
                                                   tn::param_int_json("nsess", nsess)});
      tn::record_call("ind_realized", n, ins, params, outs, ti::ind_variant_for_kind(0)->name);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_har(int64_t nsym, int64_t nbar, const double* rv, double* out0,
                                            double* out1, double* out2) {
  return tn::guard("har", [&]() -> int32_t {
    // The order matters: the signs are tested before counts_fit, which expects counts that are not
    // negative.
    if (nsym < 0 || nbar < 0 || rv == nullptr || ti::all_null({out0, out1, out2}) || !ti::counts_fit(nsym, nbar)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "har: bad argument");
    }
    const int64_t n = nsym * nbar;
    for (int64_t i = 0; i < n; ++i) {
      // The negated form refuses NaN along with values out of range. The limit lies below 2^26 =
      // 67108864, the point from which fix100 saturates, so each accepted value keeps its own
      // fixed-point term.
      if (!(rv[i] >= 0.0 && rv[i] < 67000000.0)) {
        return tn::set_last_error(TN_ERR_BAD_ARG, "har: rv must be finite, >= 0 and < 2^26");
      }
    }
    int32_t oom = 0;
    // The input is real numbers and not ticks, so the scale is a neutral 1. The export takes no
    // thread count and passes 0.
    const IndShape shape{nsym, nbar, 1, 0};
    Job job = ti::base_job(ti::kHar, shape, nullptr, &oom);
    // Real-valued input has its own slot; x stays null for this kind.
    job.real = rv;
    job.out0 = out0;
    job.out1 = out1;
    job.out2 = out2;
    ti::run(job, 0);
    if (int32_t st = ti::after_run("har", oom, 0, "")) return st;
    ti::ind_record_call("ind_har", job, {ti::real_view("rv", rv, n)}, "", 3);
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_iv_rank(int64_t nsym, int64_t nbar, const double* iv, int32_t w,
                                                double* out0, double* out1) {
  return tn::guard("iv_rank", [&]() -> int32_t {
    if (nsym < 0 || nbar < 0 || iv == nullptr || (out0 == nullptr && out1 == nullptr) || !ti::counts_fit(nsym, nbar)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "iv_rank: bad argument");
    }
    if (int32_t st = ti::ind_check_window(w, "iv_rank")) return st;
    const int64_t n = nsym * nbar;
    for (int64_t i = 0; i < n; ++i) {
      // Refuses NaN, the infinities and finite values from 1e300 up. Negative values pass. The
      // margin below the largest double, about 1.8e308, keeps the difference of two accepted
      // values finite.
      if (!(std::fabs(iv[i]) < 1e300)) return tn::set_last_error(TN_ERR_BAD_ARG, "iv_rank: iv must be finite");
    }
    int32_t oom = 0;
    const IndShape shape{nsym, nbar, 1, 0};
    Job job = ti::base_job(ti::kIvRank, shape, nullptr, &oom);
    job.real = iv;
    job.w = w;
    job.out0 = out0;
    job.out1 = out1;
    ti::run(job, 0);
    if (int32_t st = ti::after_run("iv_rank", oom, 0, "")) return st;
    ti::ind_record_call("ind_iv_rank", job, {ti::real_view("iv", iv, n)}, tn::param_int_json("w", w), 2);
    tn::clear_last_error();
    return TN_OK;
  });
}

// Works element by element on the calling thread, with no job and no kernel row, which is why the
// record carries "cpu". The inputs are not range-checked: a NaN flows through to the output in its
// canonical form.
extern "C" TN_API int32_t tn_indicators_vrp(int64_t n, const double* iv, const double* rv, double* vol_spread,
                                            double* var_spread) {
  return tn::guard("vrp", [&]() -> int32_t {
    if (n < 0 || iv == nullptr || rv == nullptr || (vol_spread == nullptr && var_spread == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "vrp: bad argument");
    }
    for (int64_t i = 0; i < n; ++i) {
      const double a = iv[i];
      const double b = rv[i];
      if (vol_spread != nullptr) vol_spread[i] = tn::canon_nan(a - b);
      if (var_spread != nullptr) {
        // iv^2 - rv^2 with error-free products and sum, rounded once.
        const double p = a * a;
        // The fused operation yields the rounding error of the product, so p + ep equals a * a
        // exactly unless it underflows or overflows; the same goes for q and eq.
        const double ep = std::fma(a, a, -p);
        const double q = b * b;
        const double eq = std::fma(b, b, -q);
        // s, t and err form an error-free difference: s + err equals p - q exactly. The steps must
        // be evaluated as written, since algebraic simplification by the compiler would reduce err
        // to 0.
        const double s = p - q;
        const double t = s - p;
        const double err = ((-q) - t) + (p + (t - s));
        // The small terms are added together first and join s last. With a = 1 + 2^-30 and b = 1,
        // p is 1 + 2^-29 and ep is 2^-60; s is 2^-29, err is 0, and the result is 2^-29 + 2^-60. A
        // plain a * a - b * b would lose the 2^-60.
        var_spread[i] = tn::canon_nan(s + ((ep - eq) + err));
      }
    }
    if (tn::recording_active()) {
      const tn::RecordedArray ins[2] = {ti::real_view("iv", iv, n), ti::real_view("rv", rv, n)};
      std::vector<tn::RecordedArray> outs;
      // Outputs the caller did not ask for are left out of the record, so a replay has to go by
      // name and not by position.
      if (vol_spread != nullptr) outs.push_back(ti::real_view("vol_spread", vol_spread, n));
      if (var_spread != nullptr) outs.push_back(ti::real_view("var_spread", var_spread, n));
      tn::record_call("ind_vrp", n, ins, "", outs, "cpu");
    }
    tn::clear_last_error();
    return TN_OK;
  });
}
