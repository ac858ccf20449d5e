// European implied-volatility exports: on the forward, from spot, and certified with bounds that bracket
// the exact root. Every option gets an output; an option without a volatility gets NaN, never 0.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "black_core.h"
#include "european_internal.h"
#include "frame.h"
#include "greeks_named.h"
#include "iv_kernels.h"
#include "json_text.h"
#include "kernel_table.h"
#include "lane.h"
#include "nan.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn {

namespace {

namespace L = tn::lane;

// Since 1024 is a multiple of four, the start of each block is too, so on the four-lane row only
// the last block can leave a tail for the one-lane path.
constexpr int64_t kIvBlock = 1024;
constexpr double kU = 1.1102230246251565e-16;  // 2^-53

}  // namespace

// opts holds two int32 values: the evaluation cap, then the thread limit that is passed on to
// parallel_for. A null opts gives the default cap and limit 0. A cap below 1 also means the
// default, which keeps the promise of EuIvArgs that max_evals is effective.
IvOptions read_iv_options(const int32_t* opts) noexcept {
  IvOptions o{ivk_default_max_evals, 0};
  if (opts != nullptr) {
    o.max_evals = opts[0] < 1 ? ivk_default_max_evals : opts[0];
    o.limit = opts[1];
  }
  return o;
}

// For each block, this solves sigma, canonicalises its NaNs and then calls post on the same range,
// in that order. post may therefore read sigma[first .. first + count) as final, but must not
// touch rows outside it, because other blocks may still be running. post must not throw, as it
// runs inside a noexcept task.
void run_iv_blocks(const KernelTable* row, const EuIvArgs& args, int64_t n, int32_t limit,
                   FunctionRef<void(int64_t first, int64_t count) noexcept> post) noexcept {
  // Rounds up: n = 2050 gives 3 blocks, of 1024, 1024 and 2 options, and n = 0 gives none.
  const int64_t nblocks = (n + kIvBlock - 1) / kIvBlock;
  parallel_for(thread_pool(), nblocks, limit, [&](int64_t b) noexcept {
    const int64_t first = b * kIvBlock;
    const int64_t count = n - first < kIvBlock ? n - first : kIvBlock;
    row->iv_european(args, first, count);
    canon_nan_array(args.sigma + first, count);
    post(first, count);
  });
}

namespace {

// Applies f(V-lane group) over [first, first + count): four lanes on the four-lane row, one otherwise; the
// tail runs one lane at a time. f(i, lanes) receives the start index.
template <class F4, class F1>
void over_lanes(int32_t lanes, int64_t first, int64_t count, F4&& f4, F1&& f1) {
  // With four lanes, first = 1024 and count = 10, f4 runs at 1024 and 1028, then f1 at 1032 and
  // 1033. The test i + 4 <= first + count keeps a group from reaching into rows that belong to the
  // next block.
  int64_t i = first;
  if (lanes == 4) {
    for (; i + 4 <= first + count; i += 4) f4(i);
  }
  for (; i < first + count; ++i) f1(i);
}

template <int N>
L::Vec<N> ld(const double* p, int64_t i) {
  return L::loadu<N>(p + i);
}
template <int N>
L::Mask<N> put_mask(const int32_t* is_call, int64_t i) {
  L::Mask<N> m;
  // The sense is inverted here: a lane is all ones for a put. Any non-zero is_call counts as a
  // call.
  for (int l = 0; l < N; ++l) L::set(m, l, is_call[i + l] == 0 ? int64_t{-1} : int64_t{0});
  return m;
}

// Writes six Greeks for rows i .. i + N - 1. greeks is stored by Greek, not by option: value g of
// option i sits at g * n + i, so with n = 1000, Greek 2 of option 8 is at 2008. n must be the full
// array length, not the block's count.
template <int N>
void forward6_at(const double* F, const double* K, const double* T, const int32_t* is_call,
                 const double* sigma, double* greeks, int64_t n, int64_t i) {
  using V = L::Vec<N>;
  V f = ld<N>(F, i), k = ld<N>(K, i), t = ld<N>(T, i), s = ld<N>(sigma, i);
  V zero = L::broadcast<N>(0.0);
  // The forward form has no rates, so zeros fill their places in the shared input check.
  auto bad = greeks_bad_inputs(f, k, t, zero, zero, s);
  V out[6];
  greeks_forward6(f, k, t, s, put_mask<N>(is_call, i), bad, out);
  for (int g = 0; g < 6; ++g) L::storeu<N>(greeks + g * n + i, out[g]);
}

// Same output layout as forward6_at, but from the spot inputs, with the rates taking part in both
// the check and the formulas.
template <int N>
void spot6_at(const double* S, const double* K, const double* T, const double* r, const double* q,
              const int32_t* is_call, const double* sigma, double* greeks, int64_t n, int64_t i) {
  using V = L::Vec<N>;
  V s = ld<N>(S, i), k = ld<N>(K, i), t = ld<N>(T, i), rr = ld<N>(r, i), qq = ld<N>(q, i),
    sg = ld<N>(sigma, i);
  auto bad = greeks_bad_inputs(s, k, t, rr, qq, sg);
  V out[kNamedEuropeanCount];
  greeks_european_all(s, k, t, rr, qq, sg, put_mask<N>(is_call, i), bad, out);
  // The kernel fills its whole named set; this table picks six of them and fixes their order in
  // the caller's array.
  const int pick[6] = {kGDelta, kGGamma, kGVega, kGTheta, kGRho, kGPhi};
  for (int g = 0; g < 6; ++g) L::storeu<N>(greeks + g * n + i, out[pick[g]]);
}

// Comma-joined JSON members for the recording. max_evals is the effective cap, after defaults, and
// greeks only says whether the array was requested.
std::string iv_params(int32_t max_evals, bool greeks) {
  return param_int_json("max_evals", max_evals) + "," + param_int_json("greeks", greeks ? 1 : 0);
}

// ---- certify ----------------------------------------------------------------------------------------------

// Evaluation error of ivk_unit_black, as a bound relative to (1 + h²): the exponential of -h²/2 inherits
// the rounding of h = x/s. The tests measure at most 6u·(1 + h²) over the accuracy grid.
constexpr double kEtaB = 64 * kU;

// Relative error allowance for a price evaluated at s. It grows with h², so it widens as s shrinks
// against x. For |x| = 0.1 and s = 0.1, h² = 1 and the result is 128u + 16.8u, about 1.6e-14. s
// must be positive, which certify_one checks before it calls.
double margin(double x, double s) {
  const double h = x / s;
  return kEtaB * (1 + h * h) + 8 * kU * (1 + h * h + std::fabs(x));
}

// Whether the root lies above s (below = true) or below s (below = false), with the margin.
bool root_beyond(const IvkState<double>& st, double s, bool below) {
  const IvkBlack<double> bk = ivk_unit_black(st.x, s, st.bmax, st.em1);
  const double eta = margin(st.x, s);
  // In the upper half the test uses the complements bbar and betabar, which keep their digits when
  // the price is close to its maximum. The complement falls as s rises, so the inequalities there
  // are reversed.
  if (st.beta <= st.bmax * 0.5) {
    if (bk.b < 9.332636185032189e-302) {  // 2^-1000: compare logarithms
      const double lb = bk.lnv + ivk_log(bk.rho);
      if (!(bk.rho > 0)) return below;  // b far below β: the root is above s
      // A relative error of eta becomes an absolute error of about eta in the logarithm; twice
      // that is allowed.
      return below ? lb + 2 * eta < st.lbeta : lb - 2 * eta > st.lbeta;
    }
    // The margin is applied against the claim: b is enlarged to show it lies below β and reduced
    // to show it lies above.
    return below ? bk.b * (1 + eta) < st.beta : bk.b * (1 - eta) > st.beta;
  }
  return below ? bk.bbar * (1 - eta) > st.betabar : bk.bbar * (1 + eta) < st.betabar;
}

// Searches outward from the solved volatility until root_beyond proves a point on each side.
// Without a proof the bounds stay at 0 and infinity, which hold for any root. The search runs in s
// = σ√T; dividing by √T rounds again, so each result is moved one more double outward. A NaN sigma
// gives NaN for both bounds.
void certify_one(double price, double F, double K, double T, int32_t is_call, double sigma, double* lo,
                 double* hi) {
  const double nan = quiet_nan();
  if (std::isnan(sigma)) {
    *lo = nan;
    *hi = nan;
    return;
  }
  const IvkState<double> st = ivk_normalise<double>(is_call != 0 ? -1 : 0, price, F, K, T);
  const double sT = std::sqrt(T);
  const double shat = sigma * sT;
  const double ulp = std::nextafter(shat, __builtin_inf()) - shat;
  // The distances are 2, 4, 8, ... ulps of shat, so a well-converged sigma gets a tight bracket
  // and a poorer one costs only a few more evaluations.
  double d = 2 * ulp;
  double s_lo = 0;
  for (int k = 0; k <= 64; ++k, d *= 2) {
    const double s = shat - d;
    // A normal shat is less than 2^53 ulps, so the doubling distance passes it by k = 52 and the
    // loop ends here if nothing was proved earlier.
    if (!(s > 0)) {
      s_lo = 0;
      break;
    }
    if (root_beyond(st, s, true)) {
      s_lo = s;
      break;
    }
  }
  double s_hi = __builtin_inf();
  // The upper search starts again from the smallest distance, so the two sides may end at
  // different widths.
  d = 2 * ulp;
  for (int k = 0; k <= 64; ++k, d *= 2) {
    const double s = shat + d;
    // Once shat + d overflows there is no finite candidate left, and the upper bound stays
    // infinite.
    if (!std::isfinite(s)) break;
    if (root_beyond(st, s, false)) {
      s_hi = s;
      break;
    }
  }
  *lo = s_lo > 0 ? std::nextafter(s_lo / sT, 0.0) : 0.0;
  *hi = std::isfinite(s_hi) ? std::nextafter(s_hi / sT, __builtin_inf()) : __builtin_inf();
}

bool any_null(std::initializer_list<const void*> ps) {
  for (const void* p : ps) {
    if (p == nullptr) return true;
  }
  return false;
}

}  // namespace

}  // namespace tn

using tn::RecordedArray;

extern "C" TN_API int32_t tn_iv_european(int64_t n, const double* price, const double* F, const double* K,
                                         const double* T, const int32_t* is_call, double* sigma,
                                         double* greeks, const int32_t* opts) {
  return tn::guard("iv_european", [&]() -> int32_t {
    // greeks and opts are optional and so are left out of the null check. The required pointers
    // are checked even when n is 0.
    if (n < 0 || tn::any_null({price, F, K, T, is_call, sigma})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "iv_european: NULL argument");
    }
    const tn::IvOptions o = tn::read_iv_options(opts);
    const tn::KernelTable* row = tn::cpu_path_table();
    const tn::EuIvArgs args{price, F, K, T, is_call, sigma, o.max_evals};
    // Greeks are computed block by block, straight after the sigma they depend on.
    tn::run_iv_blocks(row, args, n, o.limit, [&](int64_t first, int64_t count) noexcept {
      if (greeks == nullptr) return;
      tn::over_lanes(
          row->lanes, first, count,
          [&](int64_t i) { tn::forward6_at<4>(F, K, T, is_call, sigma, greeks, n, i); },
          [&](int64_t i) { tn::forward6_at<1>(F, K, T, is_call, sigma, greeks, n, i); });
    });
    if (tn::recording_active()) {
      const RecordedArray in[] = {{"price", price, nullptr, n},
                                  {"F", F, nullptr, n},
                                  {"K", K, nullptr, n},
                                  {"T", T, nullptr, n},
                                  {"is_call", nullptr, is_call, n}};
      // The greeks entry may hold a null pointer; the span passed below then has length 1 and
      // leaves it out.
      RecordedArray out[] = {{"sigma", sigma, nullptr, n}, {"greeks", greeks, nullptr, 6 * n}};
      tn::record_call("iv_european", n, in, tn::iv_params(o.max_evals, greeks != nullptr),
                      std::span<const RecordedArray>(out, greeks != nullptr ? 2 : 1), row->name);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}

// Turns each option into an undiscounted price on its forward, then solves with the same block
// kernel as tn_iv_european. The Greeks are evaluated from the caller's spot and rates, not from
// the converted values.
extern "C" TN_API int32_t tn_iv_european_spot(int64_t n, const double* price, const double* S,
                                              const double* K, const double* T, const double* r,
                                              const double* q, const int32_t* is_call, double* sigma,
                                              double* greeks, const int32_t* opts) {
  return tn::guard("iv_spot", [&]() -> int32_t {
    if (n < 0 || tn::any_null({price, S, K, T, r, q, is_call, sigma})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "iv_spot: NULL argument");
    }
    const tn::IvOptions o = tn::read_iv_options(opts);
    const tn::KernelTable* row = tn::cpu_path_table();
    // Scratch: the forward, the undiscounted price and the discount factor of every option.
    if (static_cast<uint64_t>(n) > SIZE_MAX / 24)
      return tn::set_last_error(TN_ERR_NO_MEMORY, "iv_spot: out of memory");
    // For n = 0 nothing is allocated, so a null scratch means out of memory only when n is
    // positive.
    double* scratch = n > 0 ? static_cast<double*>(tn::xmalloc(static_cast<size_t>(n) * 24)) : nullptr;
    if (n > 0 && scratch == nullptr) return tn::set_last_error(TN_ERR_NO_MEMORY, "iv_spot: out of memory");
    double* Fw = scratch;
    double* Pw = scratch + n;
    double* Dw = scratch + 2 * n;
    for (int64_t i = 0; i < n; ++i) {
      const tn::IvkForward<double> fw = tn::ivk_spot_to_forward(price[i], S[i], T[i], r[i], q[i]);
      Fw[i] = fw.F;
      Dw[i] = fw.D;
      // Rates that are not finite leave no forward: no volatility.
      Pw[i] = (std::isfinite(r[i]) && std::isfinite(q[i])) ? fw.P : tn::quiet_nan();
      // The forward carries the rounding of two exponentials: a time value within that noise of the
      // intrinsic value cannot tell a volatility (nor whether the price is above intrinsic at all).
      const double intrinsic = is_call[i] != 0 ? fw.F - K[i] : K[i] - fw.F;
      // With both rates zero the exponentials are exactly 1, so the noise test does not apply.
      const bool exact_forward = r[i] == 0 && q[i] == 0;
      // Only in-the-money options are tested, because otherwise the price is all time value. For a
      // call with F = 100, K = 90 and an undiscounted price near 10 the threshold is 4u * 110,
      // about 4.9e-14. Prices below intrinsic are caught too, and a price that is already NaN
      // stays NaN.
      if (!exact_forward && intrinsic > 0 && Pw[i] - intrinsic <= 4 * tn::kU * (fw.F + Pw[i])) {
        Pw[i] = tn::quiet_nan();
      }
    }
    const tn::EuIvArgs args{Pw, Fw, K, T, is_call, sigma, o.max_evals};
    // Raised for the duration of the solve and lowered again before recording_active is asked
    // below; the two calls must stay paired.
    tn::recording_nest(+1);
    tn::run_iv_blocks(row, args, n, o.limit, [&](int64_t first, int64_t count) noexcept {
      if (greeks == nullptr) return;
      tn::over_lanes(
          row->lanes, first, count,
          [&](int64_t i) { tn::spot6_at<4>(S, K, T, r, q, is_call, sigma, greeks, n, i); },
          [&](int64_t i) { tn::spot6_at<1>(S, K, T, r, q, is_call, sigma, greeks, n, i); });
    });
    tn::recording_nest(-1);
    // args points into scratch, so it can be freed only after the blocks have run. The recording
    // below uses the caller's arrays alone.
    tn::xfree(scratch);
    if (tn::recording_active()) {
      const RecordedArray in[] = {{"price", price, nullptr, n},
                                  {"S", S, nullptr, n},
                                  {"K", K, nullptr, n},
                                  {"T", T, nullptr, n},
                                  {"r", r, nullptr, n},
                                  {"q", q, nullptr, n},
                                  {"is_call", nullptr, is_call, n}};
      RecordedArray out[] = {{"sigma", sigma, nullptr, n}, {"greeks", greeks, nullptr, 6 * n}};
      tn::record_call("iv_european_spot", n, in, tn::iv_params(o.max_evals, greeks != nullptr),
                      std::span<const RecordedArray>(out, greeks != nullptr ? 2 : 1), row->name);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}

// Solves like tn_iv_european and then brackets each sigma within the same block. The bounds are
// about the root for the given inputs, so they do not rely on the solver having converged: a sigma
// stopped early by max_evals gets a wider bracket.
extern "C" TN_API int32_t tn_iv_european_certify(int64_t n, const double* price, const double* F,
                                                 const double* K, const double* T, const int32_t* is_call,
                                                 double* sigma, double* sigma_lo, double* sigma_hi,
                                                 const int32_t* opts) {
  return tn::guard("iv_european_certify", [&]() -> int32_t {
    if (n < 0 || tn::any_null({price, F, K, T, is_call, sigma, sigma_lo, sigma_hi})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "iv_european_certify: NULL argument");
    }
    const tn::IvOptions o = tn::read_iv_options(opts);
    const tn::KernelTable* row = tn::cpu_path_table();
    const tn::EuIvArgs args{price, F, K, T, is_call, sigma, o.max_evals};
    tn::run_iv_blocks(row, args, n, o.limit, [&](int64_t first, int64_t count) noexcept {
      for (int64_t i = first; i < first + count; ++i) {
        tn::certify_one(price[i], F[i], K[i], T[i], is_call[i], sigma[i], &sigma_lo[i], &sigma_hi[i]);
      }
      // certify_one writes NaN bounds for options without a volatility; both arrays get the same
      // canonical form as sigma.
      tn::canon_nan_array(sigma_lo + first, count);
      tn::canon_nan_array(sigma_hi + first, count);
    });
    if (tn::recording_active()) {
      const RecordedArray in[] = {{"price", price, nullptr, n},
                                  {"F", F, nullptr, n},
                                  {"K", K, nullptr, n},
                                  {"T", T, nullptr, n},
                                  {"is_call", nullptr, is_call, n}};
      const RecordedArray out[] = {{"sigma", sigma, nullptr, n},
                                   {"sigma_lo", sigma_lo, nullptr, n},
                                   {"sigma_hi", sigma_hi, nullptr, n}};
      tn::record_call("iv_european_certify", n, in, tn::param_int_json("max_evals", o.max_evals), out,
                      row->name);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}
