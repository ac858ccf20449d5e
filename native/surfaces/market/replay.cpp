// Replay of positions between snapshots: the attribution of value changes to Greeks, group marks at mid
// and at the liquidation side, and the portable exponential and logarithm element by element.
#include <cstdint>

#include "frame.h"
#include "lane.h"
#include "market/export_support.h"
#include "nan.h"
#include "portable/portable.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"

namespace tn::surfaces {
namespace {

// Splits position value changes into Greek contributions, marks grouped positions at two price
// levels, and exposes the portable exponential and logarithm on arrays. Attribution validates
// group ids, fills its rows on the pool, and then adds them to the group totals serially, because
// several rows may share a group. Marks, exponential and logarithm run on the calling thread.
// Results pass through a NaN canonicaliser before being stored, and recording follows once the
// outputs are complete.
constexpr int64_t kReplayBlock = 4096;

// Borrowed pointers for one call. greeks and out hold seven values per row; the other arrays hold
// one.
struct Attribution {
  const double *F0, *F1, *T0, *T1, *iv0, *iv1, *v0, *v1, *greeks, *scale;
  double* out;
};

void replay_attribute_block(const Attribution& a, int64_t first, int64_t end) noexcept {
  for (int64_t i = first; i < end; ++i) {
    const double* g = a.greeks + 7 * i;
    const double dF = a.F1[i] - a.F0[i], dT = a.T1[i] - a.T0[i];
    // Both volatilities must be finite; otherwise the move is taken as zero, and whatever
    // volatility really contributed ends up in the residual.
    const bool vols = a.iv0[i] - a.iv0[i] == 0.0 && a.iv1[i] - a.iv1[i] == 0.0;
    const double dv = vols ? a.iv1[i] - a.iv0[i] : 0.0;
    const double s = a.scale[i];
    const double delta = dF * g[0];
    const double gamma = dF * (dF * (g[1] * 0.5));
    const double theta = dT * g[2];
    // Includes the second-order volatility term from g[4], so that effect has no column of its
    // own.
    const double vega = dv * g[3] + dv * (dv * (g[4] * 0.5));
    const double vanna = dv * (g[5] * dF);
    const double charm = dT * (g[6] * dF);
    // The grouping is part of the result: adding in another order can change the last bits of the
    // residual.
    const double explained = charm + (vanna + ((theta + (delta + gamma)) + vega));
    double* o = a.out + 7 * i;
    o[0] = canon_nan(s * delta);
    o[1] = canon_nan(s * gamma);
    o[2] = canon_nan(s * theta);
    o[3] = canon_nan(s * vega);
    o[4] = canon_nan(s * vanna);
    o[5] = canon_nan(s * charm);
    // Observed change less the explained part, so the seven columns add up to the scaled value
    // change apart from rounding.
    o[6] = canon_nan(s * ((a.v1[i] - a.v0[i]) - explained));
  }
}

// The replay logarithm of two elements: the special values first, subnormals scaled by 2^54.
lane::Vec<2> replay_log2(lane::Vec<2> x) noexcept {
  namespace L = tn::lane;
  using V = L::Vec<2>;
  const V inf = pc<V>(__builtin_inf());
  // Selects positive values below the smallest normal double; zero is excluded and handled further
  // down.
  const auto sub = L::mask_and(L::gt(x, pc<V>(0.0)), L::lt(x, pc<V>(2.2250738585072014e-308)));
  const V scaled = L::select(sub, x * pc<V>(18014398509481984.0), x);
  V r = portable_log(scaled);
  // Takes back the scaling by subtracting 54 * ln 2. The smallest subnormal, 2^-1074, is scaled to
  // 2^-1020, and the subtraction brings its logarithm to about -744.44.
  r = L::select(sub, r - pc<V>(37.42994775023705), r);
  // These selects replace whatever portable_log gave for special inputs. Negative zero equals 0.0
  // and so yields minus infinity, while negative numbers and NaN fail the final comparison and
  // become NaN.
  r = L::select(L::eq(x, inf), inf, r);
  r = L::select(L::eq(x, pc<V>(0.0)), -inf, r);
  return L::select(L::ge(x, pc<V>(0.0)), r, pc<V>(__builtin_nan("")));
}

}  // namespace
}  // namespace tn::surfaces

using namespace tn;
using namespace tn::surfaces;

// Null arrays are accepted when n is 0. group may be given without totals, and its ids are then
// still checked.
extern "C" TN_API int32_t tn_replay_attribute(int64_t n, const double* F0, const double* F1, const double* T0,
                                              const double* T1, const double* iv0, const double* iv1,
                                              const double* v0, const double* v1, const double* greeks,
                                              const double* scale, const int32_t* group, int32_t ngroups,
                                              double* out, double* totals) {
  static constexpr const char* op = "tn_replay_attribute";
  if (n < 0 || ngroups < 0) return set_last_error(TN_ERR_BAD_ARG, op, "negative size");
  if (n > 0 && (F0 == nullptr || F1 == nullptr || T0 == nullptr || T1 == nullptr || iv0 == nullptr ||
                iv1 == nullptr || v0 == nullptr || v1 == nullptr || greeks == nullptr || scale == nullptr ||
                out == nullptr))
    return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  if (totals != nullptr && group == nullptr) return set_last_error(TN_ERR_BAD_ARG, op, "totals need group");
  if (group != nullptr)
    for (int64_t i = 0; i < n; ++i)
      if (static_cast<uint32_t>(group[i]) >= static_cast<uint32_t>(ngroups))
        return set_last_error(TN_ERR_BAD_ARG, op, "group out of range");
  return guard(op, [&]() -> int32_t {
    const Attribution a{F0, F1, T0, T1, iv0, iv1, v0, v1, greeks, scale, out};
    // Blocks cover disjoint rows and the block function does not allocate, so the result is not
    // examined.
    run_blocks((n + kReplayBlock - 1) / kReplayBlock, [&](int64_t b) {
      replay_attribute_block(a, b * kReplayBlock, (b + 1) * kReplayBlock < n ? (b + 1) * kReplayBlock : n);
      return true;
    });
    if (totals != nullptr)
      for (int64_t i = 0; i < n; ++i)
        for (int j = 0; j < 7; ++j) {
          // Adds to what totals already holds, so the caller must set the starting values and can
          // carry sums across calls. Unlike the exposure sums, a NaN row makes its group's total
          // NaN.
          double& t = totals[7 * static_cast<int64_t>(group[i]) + j];
          t = canon_nan(t + out[7 * i + j]);
        }
    record_safely([&] {
      const RecordedArray inputs[] = {rec_f64("F0", F0, n),         rec_f64("F1", F1, n),
                                      rec_f64("T0", T0, n),         rec_f64("T1", T1, n),
                                      rec_f64("iv0", iv0, n),       rec_f64("iv1", iv1, n),
                                      rec_f64("v0", v0, n),         rec_f64("v1", v1, n),
                                      rec_f64("greeks", greeks, 7 * n), rec_f64("scale", scale, n),
                                      rec_i32("group", group, n)};
      const RecordedArray outputs[] = {rec_f64("out", out, 7 * n),
                                       rec_f64("totals", totals, 7 * static_cast<int64_t>(ngroups))};
      record_call("replay_attribute", n, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

// Writes two values per group, the mid mark and the liquidation mark. offsets needs ngroups + 1
// entries, so one even when there are no groups.
extern "C" TN_API int32_t tn_replay_mark(int32_t ngroups, const int64_t* offsets, const double* bid,
                                         const double* ask, const double* w, double* out) {
  static constexpr const char* op = "tn_replay_mark";
  if (ngroups < 0 || offsets == nullptr || out == nullptr) return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  if (offsets[0] != 0) return set_last_error(TN_ERR_BAD_ARG, op, "offsets[0] must be 0");
  for (int32_t g = 1; g <= ngroups; ++g)
    if (offsets[g] < offsets[g - 1]) return set_last_error(TN_ERR_BAD_ARG, op, "offsets must be non-decreasing");
  // The row count comes from the offsets, so it can be read only after they are validated; the row
  // arrays may be null when it is 0.
  const int64_t N = offsets[ngroups];
  if (N > 0 && (bid == nullptr || ask == nullptr || w == nullptr))
    return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  return guard(op, [&]() -> int32_t {
    for (int32_t g = 0; g < ngroups; ++g) {
      // An empty group keeps these zeros as its marks.
      double mid = 0.0, liq = 0.0;
      for (int64_t i = offsets[g]; i < offsets[g + 1]; ++i) {
        mid += w[i] * ((bid[i] + ask[i]) * 0.5);
        // Long weights are closed at the bid and short ones at the ask. With bid 1.0 and ask 1.2,
        // a weight of 2 marks at 2.2 mid and 2.0 liquidation, and a weight of -1 at -1.1 and -1.2.
        liq += w[i] * (w[i] > 0.0 ? bid[i] : ask[i]);
      }
      out[2 * g] = canon_nan(mid);
      out[2 * g + 1] = canon_nan(liq);
    }
    record_safely([&] {
      OffsetsCopy off(ngroups, offsets);
      const RecordedArray inputs[] = {off.array("offsets"), rec_f64("bid", bid, N), rec_f64("ask", ask, N),
                                      rec_f64("w", w, N)};
      const RecordedArray outputs[] = {rec_f64("out", out, 2 * static_cast<int64_t>(ngroups))};
      record_call("replay_mark", N, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_replay_exp(int64_t n, const double* x, double* out) {
  if (n < 0 || (n > 0 && (x == nullptr || out == nullptr)))
    return set_last_error(TN_ERR_BAD_ARG, "tn_replay_exp", "NULL argument");
  return guard("tn_replay_exp", [&]() -> int32_t {
    for (int64_t i = 0; i < n; ++i) out[i] = canon_nan(portable_exp(x[i]));
    record_safely([&] {
      const RecordedArray inputs[] = {rec_f64("x", x, n)};
      const RecordedArray outputs[] = {rec_f64("out", out, n)};
      record_call("replay_exp", n, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

// Works on pairs of elements, where the exponential above goes one at a time.
extern "C" TN_API int32_t tn_replay_log(int64_t n, const double* x, double* out) {
  if (n < 0 || (n > 0 && (x == nullptr || out == nullptr)))
    return set_last_error(TN_ERR_BAD_ARG, "tn_replay_log", "NULL argument");
  return guard("tn_replay_log", [&]() -> int32_t {
    int64_t i = 0;
    for (; i + 2 <= n; i += 2) lane::storeu<2>(out + i, lane::canon_nan(replay_log2(lane::loadu<2>(x + i))));
    if (i < n) {
      // An odd last element is paired with a filler 1.0 whose result is dropped. This avoids
      // reading past x and sends the element through the same special-value handling as the pairs.
      const lane::Vec<2> last = replay_log2(lane::Vec<2>{x[i], 1.0});
      out[i] = canon_nan(last[0]);
    }
    record_safely([&] {
      const RecordedArray inputs[] = {rec_f64("x", x, n)};
      const RecordedArray outputs[] = {rec_f64("out", out, n)};
      record_call("replay_log", n, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}
